// The window host as the main loop's waiter on a real X server (Xvfb): on X11 it waits on the
// display connection itself, so each thing that must end that wait is tried with the window idle —
// work posted from another thread, a timer coming due, and work the main thread itself posted while
// it drew a frame (which wakes nothing: the wait must not begin). The window runs in a child process so
// that a wait that never ends is seen (and killed) by the test instead of holding it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <functional>
#include <thread>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/Skips.h"
#include "tests/support/XvfbServer.h"

namespace {

enum class Waker { TaskFromAnotherThread, Timer, TaskPostedWhileDrawing };

// A view that runs `onLayout` the first time it is laid out (which the window does as it draws).
class LayoutHook : public UIView {
 public:
  void layoutSubviews() override {
    if (auto hook = std::exchange(onLayout, nullptr)) hook();
  }
  std::function<void()> onLayout;
};

// Child: opens the window, arranges for `waker` to stop the loop and runs it; exits 0 once the
// loop returned by the waker's doing, 2 when the window did not open.
[[noreturn]] void runWindowUntilWoken(const std::string& display, Waker waker) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  RunLoop::main().resetForTesting(false);
  WindowHost host("wait", {400, 600});
  std::string error;
  if (!host.open(&error)) _exit(2);
  bool stoppedByWaker = false;
  std::thread poster;
  auto stop = [&stoppedByWaker] {
    stoppedByWaker = true;
    RunLoop::main().stop();
  };
  if (waker == Waker::Timer) {
    RunLoop::main().schedule(0.2, 0, stop);
  } else if (waker == Waker::TaskPostedWhileDrawing) {
    // The window is shown and drawn first (that brings events); later a timer changes the view, and
    // the frame that shows the change lays it out, which posts the work.
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 600));
    auto hook = std::make_shared<LayoutHook>();
    window->addSubview(hook);
    host.setWindow(window);
    RunLoop::main().schedule(0.3, 0, [hook, stop] {
      hook->onLayout = [stop] { RunLoop::main().async(stop); };
      hook->setBackgroundColor(UIColor::redColor());
      hook->setNeedsLayout();
    });
  } else {
    // The thread starts from the loop, which then goes back to waiting (nothing else is due).
    RunLoop::main().async([&poster, stop] { poster = std::thread([stop] { RunLoop::main().async(stop); }); });
  }
  host.run();
  if (poster.joinable()) poster.join();
  _exit(stoppedByWaker ? 0 : 1);
}

class WindowHostWait : public testing::TestWithParam<Waker> {};

TEST_P(WindowHostWait, EndsWhenItsWakerComesWhileTheWindowIsIdle) {
  testsupport::XvfbServer server;
  if (server.display().empty()) SKIP_WITHOUT_SERVICE() << "no Xvfb could be started here";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) runWindowUntilWoken(server.display(), GetParam());
  // Watchdog: a loop that was woken ends at once; 60 s allows for a heavily loaded machine.
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the window's wait did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "the window did not open on " << server.display();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Wakers, WindowHostWait,
                         testing::Values(Waker::TaskFromAnotherThread, Waker::Timer, Waker::TaskPostedWhileDrawing),
                         [](const testing::TestParamInfo<Waker>& info) {
                           switch (info.param) {
                             case Waker::Timer: return std::string("Timer");
                             case Waker::TaskPostedWhileDrawing: return std::string("TaskPostedWhileDrawing");
                             default: return std::string("TaskFromAnotherThread");
                           }
                         });

}  // namespace
