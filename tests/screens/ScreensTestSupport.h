#pragma once
// Shared set-up of the screens' control tests: fresh settings and edit menu, the interface images,
// a window with a root screen to present alerts from, and a theme switch as the theme chooser does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/Settings.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AnimationsInFlight.h"

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSUserDefaults::standardUserDefaults().resetForTesting();
    Settings::resetForTesting();
    UIMenuController::sharedMenuController()->resetForTesting();
    InterfaceImages::install();
    window_ = UIWindow::create(CGRectMake(0, 0, 390, 844));
    root_ = std::make_shared<UIViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    UITestDriver::pump();
    testsupport::endAnimationsInFlight();
    UIMenuController::sharedMenuController()->resetForTesting();
    Settings::resetForTesting();
  }
  // Puts `view` on the root screen with `frame` and lays it out.
  void place(const std::shared_ptr<UIView>& view, CGRect frame) {
    root_->view()->addSubview(view);
    view->setFrame(frame);
    window_->layoutIfNeeded();
  }
  static void switchTheme(const std::string& key) {
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(key), "Theme");
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  }

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIViewController> root_;
};
