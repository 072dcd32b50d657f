// The screen registry, the root split view across 768 points, the main container's bottom area,
// the Rate button and the recording mask.
#include "audio/PlayingCenter.h"
#include "library/Settings.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ControllerFactory.h"
#include "browser/GroupViewController.h"
#include "shell/HomeViewController.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "shell/MaskViewController.h"
#include "screens/PlayViewController.h"
#include "screens/RecordViewController.h"
#include "shell/RootViewController.h"
#include "shell/SettingsViewController.h"
#include "tests/shell/ShellFixture.h"

namespace {
// Collects the types of the application's current quick actions, in their order.
std::vector<std::string> shortcutTypes() {
  std::vector<std::string> types;
  for (const auto& item : UIApplication::shared().shortcutItems()) types.push_back(item.type);
  return types;
}
}  // namespace

// Each accessor returns the same instance on every call, and the record panel is also the crash
// target; the document picker is the one exception, made new on each call.
TEST_F(ShellTest, EachScreenIsMadeOnce) {
  EXPECT_EQ(ControllerFactory::rootViewController(), ControllerFactory::rootViewController());
  EXPECT_EQ(ControllerFactory::mainViewController(), ControllerFactory::rootViewController()->mainViewController());
  EXPECT_EQ(ControllerFactory::groupViewController(),
            ControllerFactory::mainViewController()->mainNavigationController()->viewControllers().at(0));
  EXPECT_EQ(ControllerFactory::recordViewController().get(), RecordViewController::crashTarget());
  EXPECT_NE(ControllerFactory::documentPickerViewController(), ControllerFactory::documentPickerViewController());
}

// A theme change needs both steps, writing the "Theme" default and then posting the notification.
// Each pass ends back on Black, so the second stack starts from the same theme as the first.
TEST_F(ShellTest, TheLibraryAndSettingsStacksHaveTheThemedBars) {
  NSUserDefaults::standardUserDefaults().setObject(PlistValue("Black"), "Theme");
  NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  const std::shared_ptr<UINavigationController> stacks[] = {
      ControllerFactory::mainViewController()->mainNavigationController(), ControllerFactory::homeViewController()};
  for (const auto& stack : stacks) {
    auto bar = std::dynamic_pointer_cast<NavigationBar>(stack->navigationBar());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(std::dynamic_pointer_cast<Toolbar>(stack->toolbar()));
    EXPECT_EQ(stack->toolbar()->tintColor(), UIAppearance::shared().tintColor());
    const std::optional<UIColor> before = bar->barTintColor();
    NSUserDefaults::standardUserDefaults().setObject(PlistValue("Blue"), "Theme");
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
    EXPECT_EQ(bar->barTintColor(), UIAppearance::shared().barBackgroundColor()) << "the bar follows the theme";
    EXPECT_NE(bar->barTintColor(), before);
    NSUserDefaults::standardUserDefaults().setObject(PlistValue("Black"), "Theme");
    NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  }
}

// Presentations are queued to the main loop rather than shown at once; b is presented from a
// because a is topmost when b's turn comes. After one dismissal the factory again reports the root
// as presented, and a dismissal with nothing presented does nothing.
TEST_F(ShellTest, PresentationsComeFromTheTopmostScreenWhenTheirTurnComes) {
  launchToRoot();  // presents the theme chooser
  auto a = std::make_shared<UIViewController>();
  auto b = std::make_shared<UIViewController>();
  ControllerFactory::presentViewController(a, false);
  ControllerFactory::presentViewController(b, false);
  EXPECT_FALSE(a->presentingViewController()) << "queued, not at once";
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(b->presentingViewController(), a);
  EXPECT_EQ(ControllerFactory::presentedViewController(), b);

  ControllerFactory::dismissViewController();
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(ControllerFactory::presentedViewController(),
            std::static_pointer_cast<UIViewController>(ControllerFactory::rootViewController()));
  ControllerFactory::dismissViewController();  // nothing presented: nothing happens
  RunLoop::main().runUntilIdle();
}

// With true, the shortcuts are always just "record". With false they follow the panel: recording
// gives pause and stop, and a paused recording gives "record" again.
TEST_F(ShellTest, QuickActionsFollowRecordingAndPlayback) {
  auto panel = ControllerFactory::recordViewController();
  ControllerFactory::refreshshortcutItems(true);
  EXPECT_EQ(shortcutTypes(), std::vector<std::string>{"record"});
  panel->startRecord();
  RunLoop::main().runUntilIdle();  // the record step runs from the main queue
  ControllerFactory::refreshshortcutItems(true);
  EXPECT_EQ(shortcutTypes(), std::vector<std::string>{"record"}) << "at launch always record";
  ControllerFactory::refreshshortcutItems(false);
  EXPECT_EQ(shortcutTypes(), (std::vector<std::string>{"pause-record", "stop-record"}));
  panel->pauseRecord();
  ControllerFactory::refreshshortcutItems(false);
  EXPECT_EQ(shortcutTypes(), std::vector<std::string>{"record"});
}

// At 1180 points the root shows two columns, the first 320 wide, and the library hides its
// settings button. At 390 points there is one column and the button shows.
TEST_F(ShellTest, TheSplitViewFollowsTheWindowAcross768Points) {
  struct Case {
    double width;
    size_t columns;
    bool settingHidden;
  };
  for (const Case& c : {Case{1180, 2, true}, Case{390, 1, false}}) {
    SCOPED_TRACE(c.width);
    // The fixture is torn down and set up again by hand, so the factory builds fresh screens for
    // each width.
    TearDown();
    SetUp();
    describeDevice(c.width);
    auto window = UIWindow::create(CGRectMake(0, 0, c.width, 820));
    auto root = ControllerFactory::rootViewController();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    EXPECT_EQ(root->viewControllers().size(), c.columns);
    EXPECT_EQ(ControllerFactory::groupViewController()->settingHidden(), c.settingHidden);
    if (c.columns == 2) {
      EXPECT_DOUBLE_EQ(root->primaryColumnWidth(), 320);
    }
  }

  // A wide window made narrow collapses to the main container; the settings button comes back.
  TearDown();
  SetUp();
  describeDevice(1180);
  auto wide = UIWindow::create(CGRectMake(0, 0, 1180, 820));
  auto root = ControllerFactory::rootViewController();
  wide->setRootViewController(root);
  wide->makeKeyAndVisible();
  auto home = ControllerFactory::homeViewController();
  auto firstSettings = home->viewControllers().at(0);
  ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(
      std::make_shared<SettingsViewController>(), false);

  // 700 points is below 768, so the split collapses to the main container; 1000 is above it, so
  // the split expands again with a new settings list, and the pushed settings screen is popped off
  // the main stack.
  WindowHost::resizeWindow(*wide, CGSizeMake(700, 820));
  EXPECT_TRUE(root->isCollapsed());
  EXPECT_EQ(root->viewControllers().at(0), std::static_pointer_cast<UIViewController>(ControllerFactory::mainViewController()));
  EXPECT_FALSE(ControllerFactory::groupViewController()->settingHidden());

  WindowHost::resizeWindow(*wide, CGSizeMake(1000, 820));
  EXPECT_FALSE(root->isCollapsed());
  ASSERT_EQ(root->viewControllers().size(), 2u);
  EXPECT_EQ(root->viewControllers()[0], std::static_pointer_cast<UIViewController>(home));
  EXPECT_TRUE(ControllerFactory::groupViewController()->settingHidden());
  EXPECT_NE(home->viewControllers().at(0), firstSettings) << "a fresh settings list";
  EXPECT_EQ(ControllerFactory::mainViewController()->viewControllers().size(), 1u)
      << "the settings list pushed on the main stack is popped";
}

// The main view is fixed at 390 by 844, so the constraint constants and frames compare against
// known points.
class BottomAreaTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    main_ = ControllerFactory::mainViewController();
    main_->view()->setFrame(CGRectMake(0, 0, 390, 844));
    main_->view()->layoutIfNeeded();
  }
  bool recordShown() { return !ControllerFactory::recordViewController()->view()->isHidden(); }
  bool playShown() { return !ControllerFactory::playViewController()->view()->isHidden(); }
  CGFloat constant() { return main_->constraintBottomAdjust()->constant(); }
  std::shared_ptr<MainViewController> main_;
};

// The record panel is 138 high and the play panel 266, and the constant works out as 266 minus the
// visible panel's height. With the record panel that is 128, with the play panel 0, and with the
// bottom area hidden 266. The navigation area ends at 844 - 138 = 706, 844 - 266 = 578 or 844
// respectively.
TEST_F(BottomAreaTest, PanelOperationsSetTheBottomArea) {
  EXPECT_TRUE(recordShown());
  EXPECT_FALSE(playShown());
  EXPECT_EQ(constant(), 128);
  struct Step {
    const char* name;
    std::function<void(MainViewController&)> run;
    bool record, play;
    CGFloat constant;
    CGFloat navigationBottom;  // where the navigation area ends in an 844-point view
  };
  const Step steps[] = {
      {"showPlayView", [](MainViewController& m) { m.showPlayView(false); }, false, true, 0, 844 - 266},
      {"hidePlayView", [](MainViewController& m) { m.hidePlayView(false); }, true, false, 128, 844 - 138},
      {"hideBottomView", [](MainViewController& m) { m.hideBottomView(true); }, false, false, 266, 844},
      {"showBottomView", [](MainViewController& m) { m.showBottomView(true); }, true, false, 128, 844 - 138},
  };
  // Each step lets the main queue run and lays out again before reading, because the panel changes
  // settle through queued work and layout.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.run(*main_);
    RunLoop::main().runUntilIdle();
    main_->view()->layoutIfNeeded();
    EXPECT_EQ(recordShown(), s.record);
    EXPECT_EQ(playShown(), s.play);
    EXPECT_EQ(constant(), s.constant);
    EXPECT_DOUBLE_EQ(CGRectGetMaxY(main_->mainNavigationController()->view()->frame()), s.navigationBottom);
  }
}

// Showing the play panel switches off trimming, split and A-B repeat.
TEST_F(BottomAreaTest, ShowingThePlaybackPanelEndsItsModes) {
  auto play = ControllerFactory::playViewController();
  play->setIsTrimming(true);
  play->setIsSplit(true);
  play->setIsAbRepeat(true);
  main_->showPlayView(false);
  EXPECT_FALSE(play->isTrimming());
  EXPECT_FALSE(play->isSplit());
  EXPECT_FALSE(play->isAbRepeat());
}

// A 300-point keyboard puts the bottom view's top at 844 - 300 = 544. Once it is gone, the
// constant returns to 128 and the record panel is again 138 high.
TEST_F(BottomAreaTest, AKeyboardMovesTheBottomAreaAndGivesItBack) {
  main_->updateViewConstraintsForKeyboardHeight(300, 0.25);
  main_->view()->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(main_->bottomView()->frame().origin.y, 844 - 300);
  main_->updateViewConstraintsForKeyboardHeight(0, 0.25);
  main_->view()->layoutIfNeeded();
  EXPECT_EQ(constant(), 128);
  EXPECT_DOUBLE_EQ(ControllerFactory::recordViewController()->view()->frame().size.height, 138);

  // The same through the keyboard's notifications, as a text field that starts editing shows it;
  // with the playback panel shown, hiding gives the bottom area back to it. A keyboard of no
  // height (the desktop's, which is not on the screen) moves nothing.
  struct Case {
    CGFloat keyboard;
    bool playing;
    CGFloat shownConstant, hiddenConstant;
  };
  // While the keyboard shows, the constant is 266 minus its height, for example 266 - 300 = -34.
  // On hiding it returns to 128, or to 0 when the play panel is up; a zero-height keyboard leaves
  // it at 128.
  const Case cases[] = {{300, false, 266 - 300, 128}, {200, true, 266 - 200, 0}, {0, false, 128, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyboard);
    if (c.playing) main_->showPlayView(false);
    UIKeyboard::setHeight(c.keyboard);
    UIKeyboard::show();
    main_->view()->layoutIfNeeded();
    EXPECT_EQ(constant(), c.shownConstant);
    EXPECT_DOUBLE_EQ(main_->bottomView()->frame().origin.y, 844 - (c.keyboard > 0 ? c.keyboard : 138));
    UIKeyboard::hide();
    main_->view()->layoutIfNeeded();
    EXPECT_EQ(constant(), c.hiddenConstant);
    if (c.playing) main_->hidePlayView(false);
  }
  // Clears the simulated keyboard height, so later tests start without a keyboard.
  UIKeyboard::resetForTesting();
}

// A Rate button exists only when a review address is stored and the version is not yet reviewed.
// It starts hidden, appears on a cancelled review, and is removed for good on a successful one.
TEST_F(ShellTest, TheRateButtonFollowsTheReviewAnswersWhereAnAddressIsConfigured) {
  Settings::shared().setIsReviewed(false);
  EXPECT_FALSE(MainNavigationController::create()->rateButton()) << "no review address: no Rate button";
  NSUserDefaults::standardUserDefaults().setObject(std::string("https://example.org/review"), Settings::kReviewURLKey);
  Settings::shared().setIsReviewed(true);
  EXPECT_FALSE(MainNavigationController::create()->rateButton()) << "a reviewed version shows none";

  Settings::shared().setIsReviewed(false);
  auto nav = MainNavigationController::create();
  ASSERT_TRUE(nav->rateButton());
  nav->view()->setFrame(CGRectMake(0, 0, 390, 600));
  nav->view()->layoutIfNeeded();
  // The button's bottom must be no lower than 600 minus the toolbar height, so it stays clear of
  // the toolbar's buttons.
  EXPECT_LE(CGRectGetMaxY(nav->rateButton()->frame()), 600 - UIToolbar::kHeight)
      << "above where a toolbar shows, never over its buttons";
  EXPECT_TRUE(nav->rateButton()->isHidden());
  auto& center = NSNotificationCenter::defaultCenter();
  center.postNotificationName("SettingsReviewCancelled");
  EXPECT_FALSE(nav->rateButton()->isHidden());
  center.postNotificationName("SettingsReviewSuccess");
  EXPECT_FALSE(nav->rateButton());
  center.postNotificationName("SettingsReviewCancelled");
  EXPECT_FALSE(nav->rateButton()) << "gone for the rest of the process";
}

// A second show() changes nothing, and dismiss() hides both the mask and the main view's dimming
// view. With no player, the mask takes no touches, and after dismissal no play mix is prepared.
TEST_F(ShellTest, TheMaskCoversOnlyWhileShownAndLetsTouchesThrough) {
  auto main = ControllerFactory::mainViewController();
  auto mask = ControllerFactory::maskViewController();
  EXPECT_TRUE(mask->view()->isHidden());
  mask->show();
  mask->show();
  EXPECT_FALSE(mask->view()->isHidden());
  EXPECT_FALSE(main->disableView()->isHidden());
  EXPECT_FALSE(mask->view()->isUserInteractionEnabled()) << "no player: touches reach the dimming view";
  mask->dismiss();
  EXPECT_TRUE(mask->view()->isHidden());
  EXPECT_TRUE(main->disableView()->isHidden());
  EXPECT_FALSE(mask->playMix()) << "nothing prepared";
}
