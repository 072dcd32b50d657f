// murmelio: the application. With a display it opens its window; without one, or with
// --headless, it runs without a window.
#include <string>
#include <vector>

#include "app/HeadlessHost.h"
#include "app/WindowFrontEnd.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/WindowHost.h"

int main(int argc, char** argv) {
  RunLoop::main();  // this thread is the main thread
  bool headless = false;
  CGSize size = WindowHost::kDefaultSize;
  auto screen = WindowFrontEnd::Screen::Application;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--headless")
      headless = true;
    else if (arg == "--phone")
      size = WindowHost::kPhoneSize;
    else if (arg == "--test-screen")  // the window program tests' screen; not for users
      screen = WindowFrontEnd::Screen::TestScreen;
    else
      arguments.push_back(arg);
  }
  if (!headless && !WindowHost::displayAvailable()) {
    NSLog("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running without a window");
    headless = true;
  }
  HeadlessHost host(std::move(arguments));
  if (headless) return host.run();
  WindowFrontEnd window(size, screen);
  return host.run(&window);
}
