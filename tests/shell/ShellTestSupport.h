#pragma once
// Shared set-up of the shell tests: fresh user defaults and settings, the interface images, and a
// theme switch that does what the theme chooser does.
#include <string>

#include <gtest/gtest.h>

#include "library/Settings.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

class SettingsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSUserDefaults::standardUserDefaults().resetForTesting();
    Settings::resetForTesting();
    Settings::setPasscodeHashCostForTesting(true);
    UIMenuController::sharedMenuController()->resetForTesting();
    InterfaceImages::install();
  }
  void TearDown() override { Settings::resetForTesting(); }

  static void switchTheme(const std::string& key) {
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(key), "Theme");
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  }
};

// A window at the default size showing an empty navigation stack, for the editors presented over it.
class EditorWindowTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    root = UINavigationController::createWithRootViewController(std::make_shared<UIViewController>());
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1180, 820));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }

  std::shared_ptr<UINavigationController> root;
  std::shared_ptr<UIWindow> window;
};
