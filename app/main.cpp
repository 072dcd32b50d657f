// murmelio: the application. With a display it opens its window; without one, or with
// --headless, it runs without a window. --snapshot draws the current screen to a picture and exits;
// --help prints the options and exits.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/HeadlessHost.h"
#include "app/SnapshotHost.h"
#include "app/WindowFrontEnd.h"
#include "browser/ContentTableViewController.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StartupTrace.h"
#include "platform/media/AudioDevice.h"
#include "platform/render/ViewRenderer.h"
#include "platform/render/WindowHost.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopNotifier.h"
#include "shell/DesktopShare.h"
#include "shell/DocumentChooserViewController.h"
#include "shell/FileURL.h"
#include "shell/InstanceChannel.h"
#include "shell/MediaChooserViewController.h"
#include "shell/SearchProvider.h"

namespace {

constexpr const char* kUsage =
    "Usage: murmelio [--phone] [--headless] [--action ACTION] [FILE...]\n"
    "       murmelio --snapshot FILE.png [--size WxH] [--after SECONDS] [--phone] [--screen NAME] [--theme KEY]\n"
    "Records, plays and edits recordings kept in a library of plain folders. The FILEs are opened in\n"
    "the library; when murmelio already runs, the running instance takes them and the action.\n"
    "\n"
    "  --phone              start with the window of a phone (390 x 844 points)\n"
    "  --headless           run without a window, until SIGTERM or SIGINT (also when no display is set)\n"
    "  --action ACTION      a quick action: record, pause-record, stop-record or pause-play\n"
    "  --snapshot FILE.png  draw the screen the application starts on to a PNG at 2x and exit (no display needed)\n"
    "  --size WxH           the picture's window in points (default 1180x820)\n"
    "  --after SECONDS      let the application run that long before the picture\n"
    "  --screen NAME        picture one screen instead (sample, settings, themes, reminder, home, lock, done, ...)\n"
    "  --theme KEY          the theme of the picture, where the user chose none\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "The data lives in $MURMELIO_HOME, else $XDG_DATA_HOME/murmelio, else ~/.local/share/murmelio.\n"
    "MURMELIO_AUDIO=pulse|virtual chooses the sound devices; MURMELIO_CLOUD_DIR names the cloud folder.\n";

}  // namespace

int main(int argc, char** argv) {
  // The help is answered before anything starts: no display, sound server or running instance is asked.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  StartupTrace::mark("main");
  RunLoop::main();  // this thread is the main thread
  // Text is measured with Pango and interface images are drawn, in every mode (tests keep the
  // deterministic measurer by not running main).
  ViewRenderer::installDesktopServices();
  // A list update that does not add up is logged and the list reloads, rather than ending the
  // user's session (tests keep it fatal).
  ContentTableViewController::setUpdateFailuresAreFatal(false);
  bool headless = false;
  bool inspectable = false;
  CGSize size = WindowHost::kDefaultSize;
  auto screen = WindowFrontEnd::Screen::Application;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--headless")
      headless = true;
    else if (arg == "--test-screen")  // the window program tests' screen; not for users
      screen = WindowFrontEnd::Screen::TestScreen;
    else if (arg == "--test-views")  // SIGUSR1 logs the view tree, for the window program tests
      inspectable = true;
    else
      arguments.push_back(arg);
  }
  std::string error;
  auto snapshot = SnapshotHost::parse(arguments, error);
  if (!error.empty()) {
    std::fprintf(stderr, "murmelio: %s\n", error.c_str());
    return 2;
  }
  if (snapshot) {
    const int status = SnapshotHost::run(*snapshot);
    ProcessEnd::runBeforeExit();
    return status;
  }
  for (auto it = arguments.begin(); it != arguments.end();) {
    if (*it == "--phone") {
      size = WindowHost::kPhoneSize;
      it = arguments.erase(it);
    } else {
      ++it;
    }
  }
  auto request = InstanceChannel::parse(arguments, error);
  if (!request) {
    std::fprintf(stderr, "murmelio: %s\n", error.c_str());
    return 2;
  }
  // One instance per user: a running one takes the request. One that is ending refuses it and
  // keeps its claim until it has gone; this launch then runs itself. Waiting for that is a retry
  // every 50 ms, as a launch that comes while another starts must hand over to the new listener.
  InstanceChannel channel;
  for (bool told = false; !channel.claim(); told = true) {
    if (InstanceChannel::send(*request)) return 0;
    if (!told) NSLog("Waiting for the Murmelio that is ending");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto deliver = [](const InstanceRequest& r) {
    if (r.show) WindowRaiser::raise();
    for (const auto& file : r.files) UIApplication::shared().deliverOpenURL(FileURL::fromPath(file));
    if (r.action) {
      NSLog("Quick action %@", *r.action);
      UIApplication::shared().deliverShortcutItem({*r.action, "", "", nullptr, {}});
    }
    if (r.import)
      if (auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::shared().delegate())) app->importHandedOver();
  };
  channel.listen(deliver);
  ProcessEnd::whenEnding([&channel] { channel.stop(); });  // the channel outlives the ending
  // The desktop's searches are answered from the library while this instance runs.
  SearchProvider searchProvider(CSSearchableIndex::defaultSearchableIndex());
  searchProvider.start();
  // This instance's own request runs once the application has launched.
  RunLoop::main().async([deliver, r = *request] { deliver(r); });
  if (!headless && !WindowHost::displayAvailable()) {
    NSLog("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running without a window");
    headless = true;
  }
  HeadlessHost host({});
  if (headless) {
    // Which back end serves, and the audio session's connection, are made on a thread of their own
    // before the application launches: nothing on this thread waits for them. (With a window,
    // once the window is open: see WindowFrontEnd::start.)
    AudioDevice::probeBackendInBackground();
    const int status = host.run();
    DesktopNotifier::disconnect();
    ProcessEnd::runBeforeExit();
    return status;
  }
  // With a window the document picker asks the desktop's file chooser, else shows its own.
  DocumentChooserViewController::installDesktopChooser();
  MediaChooserViewController::installDesktopChooser();
  DesktopShare::installPresenters();
  DesktopShare::setClipboardWriter(&WindowHost::writeClipboard);
  WindowFrontEnd window(size, screen);
  if (inspectable) host.setInspectionHandler([&window] { window.logViewTree(); });
  const int status = host.run(&window);
  DesktopNotifier::disconnect();
  ProcessEnd::runBeforeExit();  // background workers stop before the statics they use go
  return status;
}
