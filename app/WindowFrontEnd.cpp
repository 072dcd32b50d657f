#include "app/WindowFrontEnd.h"

#include "app/SampleScreen.h"
#include "app/TestScreen.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

bool WindowFrontEnd::start() {
  std::string error;
  if (!host_.open(&error)) {
    NSLog("Could not open the window: %@ (murmelio --headless runs without one)", error);
    return false;
  }
  auto window = UIWindow::create();
  std::shared_ptr<UIViewController> root;
  if (screen_ == Screen::TestScreen) {
    root = TestScreen::create(host_);
  } else {
    // FIXME: the library's screens take this place once they exist.
    root = SampleScreen::make(host_.windowSize().width);
  }
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  host_.setWindow(window);
  UIApplication::shared().launch();
  NSLog("The window is open: %@ × %@ points at scale %@", host_.windowSize().width, host_.windowSize().height,
        host_.scale());
  return true;
}

void WindowFrontEnd::runLoop() { host_.run(); }

void WindowFrontEnd::terminate() { host_.terminate(); }

void WindowFrontEnd::finish() { host_.setWindow(nullptr); }
