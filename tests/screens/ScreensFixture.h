#pragma once
// A launched application for the screens' tests: the shell's fixture with the interface images
// installed, the theme prompt already answered, and the window host's tree in place.
#include "library/Settings.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIMenuController.h"
#include "shell/RootViewController.h"
#include "shell/ControllerFactory.h"
#include "tests/shell/ShellFixture.h"

class ScreensTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InterfaceImages::install();
    UIMenuController::sharedMenuController()->resetForTesting();
    NSUserDefaults::standardUserDefaults().setBool(true, "ThemeDidPrompt");
  }
  // The application launched with its library loaded and nothing presented.
  void launchApp() {
    launchToRoot();
    RunLoop::main().runUntilIdle();
  }
};
