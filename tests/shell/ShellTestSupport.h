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
