// murmelio-import FILE...: copies the handed files into the group container's "Import" folder,
// which the application drains the next time it becomes active, or at once when it runs: each copy
// is handed over on its instance socket. With a display it shows the
// plug-in's small window (logo, name, spinner, then the success mark for 1.0 s); without one it
// prints one line per file. Exit status 0 when every file was copied, 1 when one was refused or
// failed, 2 for a malformed command line.
//
// `--snapshot FILE.png` draws the window as the import ends (success mark showing) and exits,
// without a display; `--help` prints the options and exits.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extension/ActionViewController.h"
#include "extension/ImportAppearance.h"
#include "extension/ImportCopier.h"
#include "shell/InstanceChannel.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr CGSize kWindowSize{360, 320};

constexpr const char* kUsage =
    "Usage: murmelio-import [--headless] [--snapshot FILE.png] [--] FILE...\n"
    "Copies the FILEs into Murmelio's Import folder; the application takes them into its library the\n"
    "next time it becomes active, or at once when it runs. With a display a small window shows the\n"
    "copy; without one a line per file is printed.\n"
    "\n"
    "  --headless           print a line per file, without the window, also where there is a display\n"
    "  --snapshot FILE.png  draw the window as the import ends to a PNG and exit (no display needed)\n"
    "  --                   the arguments after it are files, even when they start with -\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "Exit status: 0 when every file was imported, 1 when one was refused or failed, 2 for a malformed\n"
    "command line.\n";

// The drawing layer's services ("launch" is the logo, as in the application).
void installDesktopServices() { ViewRenderer::installDesktopServices(); }

void report(const ActionViewController::ImportResult& result) {
  if (result.copied)
    std::printf("imported %s as %s\n", result.source.c_str(), result.destination.c_str());
  else
    std::printf("refused %s: %s\n", result.source.c_str(), result.message.c_str());
  std::fflush(stdout);
  // A running application takes the copy in now (nothing listens when it does not run).
  if (result.copied) {
    InstanceRequest handOver;
    handOver.import = true;
    InstanceChannel::send(handOver);
  }
}

int exitStatus(const ActionViewController& controller) {
  for (const auto& r : controller.results())
    if (!r.copied) return 1;
  return 0;
}

// Tests: with MURMELIO_IMPORT_PAUSE naming a FIFO, the copy of each file stops after its first
// step until the FIFO is opened for writing and a byte written or the writer closed, so a test can
// change the source in the middle of a copy at a known point.
void pauseCopiesForTesting() {
  const char* fifo = std::getenv("MURMELIO_IMPORT_PAUSE");
  if (!fifo || !*fifo) return;
  // One copy at a time runs on the copy thread: the set needs no lock.
  auto paused = std::make_shared<std::set<std::string>>();
  ImportCopier::setAfterStepHookForTesting([path = std::string(fifo), paused](const std::string& source, uint64_t) {
    if (!paused->insert(source).second) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the test's end
    if (fd < 0) return;
    char byte;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
  });
}

int snapshot(std::vector<std::string> files, const std::string& path) {
  installDesktopServices();
  const double scale = 2;
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, kWindowSize.width, kWindowSize.height));
  UIScreen::mainScreen().setScale(scale);
  bool finished = false;
  auto controller = ActionViewController::create(std::move(files), nullptr);
  controller->setReportHandler(report);
  auto window = UIWindow::create(CGRectMake(0, 0, kWindowSize.width, kWindowSize.height));
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  auto& loop = RunLoop::main();
  loop.runUntil([&] { return finished = controller->successView() && !controller->successView()->isHidden(); }, 60);
  loop.runUntilIdle();
  if (!finished || !ViewRenderer::writeSnapshot(*window, path, scale)) return 1;
  std::printf("murmelio-import: wrote %s\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto& loop = RunLoop::main();  // this thread is the main thread
  ImportAppearance::install();

  std::vector<std::string> files;
  std::string snapshotPath;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--snapshot") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "murmelio-import: --snapshot needs a file name\n");
        return 2;
      }
      snapshotPath = argv[++i];
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
    } else {
      files.push_back(arg);
    }
  }
  if (!snapshotPath.empty()) return snapshot(std::move(files), snapshotPath);

  pauseCopiesForTesting();
  if (!headless && !WindowHost::displayAvailable()) headless = true;
  if (headless) {
    // Its views are made without being shown: their images and text still need their sources, or
    // each missing image is logged.
    installDesktopServices();
    auto controller = ActionViewController::create(std::move(files), [&loop] { loop.stop(); });
    controller->setSuccessSeconds(0);
    controller->setReportHandler(report);
    controller->loadViewIfNeeded();
    controller->viewDidAppear(false);
    loop.run();
    if (controller->results().empty()) std::printf("no files to import\n");
    return exitStatus(*controller);
  }

  WindowHost host("Import into Murmelio", kWindowSize);
  // The copy's progress is only shown: the keys stay with the window the user types in.
  host.setShowsWithoutFocus(true);
  std::string error;
  if (!host.open(&error)) {
    NSLog("Could not open the window: %@", error);
    return 1;
  }
  installDesktopServices();
  auto controller = ActionViewController::create(std::move(files), [&loop] { loop.stop(); });
  controller->setReportHandler(report);
  auto window = UIWindow::create();
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  host.setWindow(window);
  host.run();
  controller->finishOutstandingCopies();  // the window may have been closed before the end
  int status = exitStatus(*controller);
  host.setWindow(nullptr);
  return status;
}
