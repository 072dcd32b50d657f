#include "app/WindowFrontEnd.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "app/TestScreen.h"
#include "app/ViewTreeDump.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"

bool WindowFrontEnd::start() {
  std::string error;
  if (!host_.open(&error)) {
    NSLog("Could not open the window: %@ (murmelio --headless runs without one)", error);
    return false;
  }
  // Which back end serves, and the audio session's connection, are made on a thread of their own
  // before the application launches, so that nothing on the window's thread waits for them. Not
  // before the window is open: opening it may fork (libdbus starting a session bus for the window
  // system's library when none is set), and a thread that allocates across that fork can leave the
  // child stuck on the allocator's lock in a sanitizer build, the window waiting for the child.
  AudioDevice::probeBackendInBackground();
  if (screen_ == Screen::TestScreen) {
    auto window = UIWindow::create();
    window->setRootViewController(TestScreen::create(host_));
    window->makeKeyAndVisible();
    host_.setWindow(window);
    UIApplication::shared().launch();
  } else {
    // The application delegate makes the window (with the launch screen) as it launches. The
    // library load starts once that screen is shown.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setLoadWaitsForStart(true);
    afterFirstFrame_ = [delegate] { delegate->startLoader(); };
    UIApplication::shared().setDelegate(delegate);
    UIApplication::shared().launch();
    host_.setWindow(delegate->window());
  }
  NSLog("The window is open: %@ × %@ points at scale %@", host_.windowSize().width, host_.windowSize().height,
        host_.scale());
  return true;
}

namespace {
// The window host as the main loop's waiter, with work to run once the first frame is shown: the
// first turn draws the frame and takes the window system's events without waiting for more, then
// runs the work, so that the loop's next turn has it.
class FirstFrameWaiter : public RunLoopWaiter {
 public:
  FirstFrameWaiter(WindowHost& host, std::function<void()> afterFirstFrame)
      : host_(host), afterFirstFrame_(std::move(afterFirstFrame)) {}

  void waitForEvents(double timeoutSeconds) override {
    if (!afterFirstFrame_) {
      host_.waitForEvents(timeoutSeconds);
      return;
    }
    host_.waitForEvents(0);
    std::exchange(afterFirstFrame_, nullptr)();
  }
  void wake() override { host_.wake(); }

 private:
  WindowHost& host_;  // the front end's, alive while the loop runs
  std::function<void()> afterFirstFrame_;
};
}  // namespace

void WindowFrontEnd::runLoop() {
  if (!afterFirstFrame_) {
    host_.run();
    return;
  }
  FirstFrameWaiter waiter(host_, std::exchange(afterFirstFrame_, nullptr));
  RunLoop::main().run(waiter);
}

void WindowFrontEnd::terminate() { host_.terminate(); }

void WindowFrontEnd::finish() { host_.setWindow(nullptr); }

void WindowFrontEnd::logViewTree() {
  const int n = ++treesLogged_;
  std::string tree = ViewTreeDump::describe(host_.windowUnitsForPoint({1, 0}).x);
  // The frames drawn so far and the area the last one drew, as a line of the tree's form.
  const CGRect drawn = host_.lastDrawnArea();
  const CGPoint origin = host_.windowUnitsForPoint(drawn.origin);
  const CGPoint end = host_.windowUnitsForPoint({CGRectGetMaxX(drawn), CGRectGetMaxY(drawn)});
  char frames[160];
  std::snprintf(frames, sizeof frames, "WindowFrames %ld,%ld %ldx%ld drawn=%lu\n", std::lround(origin.x),
                std::lround(origin.y), std::lround(end.x - origin.x), std::lround(end.y - origin.y),
                host_.redrawCount());
  tree += frames;
  // The lifecycle state first (not a view: the tree's readers skip it), so that a test can wait
  // until a minimise or a restore has reached the application.
  const char* state = "active";
  switch (UIApplication::shared().applicationState()) {
    case UIApplicationState::Active: break;
    case UIApplicationState::Inactive: state = "inactive"; break;
    case UIApplicationState::Background: state = "background"; break;
  }
  std::fprintf(stderr, "view tree %d begin\napplication state: %s\n%sview tree %d end\n", n, state, tree.c_str(), n);
  std::fflush(stderr);
}
