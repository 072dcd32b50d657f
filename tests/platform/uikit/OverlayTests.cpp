// The progress overlay (modes, hiding once, delayed hides, removal) and the edit menu
// (notifications and choosing items).
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UITestDriver.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

using Log = std::vector<std::string>;

// Counts every hudWasHidden call, so the tests can check how many times the hidden callback fired
// and not just whether it fired.
class CountingHUDDelegate : public ProgressHUDDelegate {
 public:
  // Starts at zero for each fixture and grows by one for each hidden report.
  int hidden = 0;
  void hudWasHidden(ProgressHUD&) override { ++hidden; }
};

// Each test gets a fresh host view, delegate and completion counter, so each hide can be counted
// through two channels: the delegate and the completion block.
struct HUDFixture {
  // The host is 375 x 667 points; the mode test expects the bezel centre at (187.5, 333.5), which
  // is half of each size.
  std::shared_ptr<UIView> host = UIView::create(CGRectMake(0, 0, 375, 667));
  std::shared_ptr<CountingHUDDelegate> delegate = std::make_shared<CountingHUDDelegate>();
  int completions = 0;
  // Shows an animated HUD on host and attaches both counters. The completion block captures this,
  // so the fixture must outlive any pending hide.
  std::shared_ptr<ProgressHUD> show() {
    auto hud = ProgressHUD::showHUDAddedTo(host, true);
    hud->setDelegate(delegate);
    hud->setCompletionBlock([this] { ++completions; });
    return hud;
  }
};

TEST(ProgressHUD, HiddenCallbackRunsOnceFromTheMainQueue) {
  HUDFixture f;
  auto hud = f.show();
  // HUDForView finds the HUD that show just added, and that HUD fills the host's bounds.
  EXPECT_EQ(ProgressHUD::HUDForView(f.host), hud);
  EXPECT_EQ(hud->frame(), f.host->bounds());

  // Three hides in a row: a delayed one, an animated one and an immediate one. The test later
  // expects one report in total, so the later hides must drop the delayed one and repeated hides
  // must add no reports.
  hud->hideAnimated(true, 1.0);
  hud->hideAnimated(true);
  hud->hideAnimated(false);
  EXPECT_EQ(hud->superview(), nullptr);  // removed on hide
  EXPECT_EQ(f.delegate->hidden, 0);       // not yet: the callback comes from the main queue
  UITestDriver::advance(2.0);             // the cancelled delayed hide must not report again
  EXPECT_EQ(f.delegate->hidden, 1);
  EXPECT_EQ(f.completions, 1);
  // The HUD has already left host, so no HUD is found there and the call returns false.
  EXPECT_FALSE(ProgressHUD::hideHUDForView(f.host, true));
}

TEST(ProgressHUD, DelayedHideWaitsForItsTimeAndAShowCancelsIt) {
  HUDFixture f;
  auto hud = f.show();
  hud->hideAnimated(true, 1.0);
  // 0.9 seconds is still short of the 1.0-second delay, so the HUD is still showing.
  UITestDriver::advance(0.9);
  EXPECT_TRUE(hud->isShowing());
  hud->showAnimated(true);  // shown again: the pending hide is dropped
  // This takes the total to 1.4 seconds, past the first 1.0-second delay. The HUD still showing
  // proves that showAnimated dropped that hide rather than pushing it back.
  UITestDriver::advance(0.5);
  EXPECT_TRUE(hud->isShowing());
  EXPECT_EQ(f.delegate->hidden, 0);

  hud->hideAnimated(true, 1.0);
  // The hide fires when exactly its 1.0-second delay has passed.
  UITestDriver::advance(1.0);
  EXPECT_FALSE(hud->isShowing());
  EXPECT_EQ(f.delegate->hidden, 1);
  // Each show earns one callback.
  f.host->addSubview(hud);
  hud->showAnimated(false);
  EXPECT_TRUE(ProgressHUD::hideHUDForView(f.host, false));
  // The second report also comes from the main queue, so the count reaches 2 only after the pump.
  UITestDriver::pump();
  EXPECT_EQ(f.delegate->hidden, 2);
}

// One row of the mode table. spinner means the activity indicator is visible; custom means the
// custom view is in the hierarchy and not hidden.
struct ModeCase {
  const char* name;
  ProgressHUDMode mode;
  bool spinner;
  bool custom;
};

class HUDModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(HUDModes, ShowTheIndicatorOfTheMode) {
  const auto& c = GetParam();
  HUDFixture f;
  auto hud = f.show();
  auto custom = UIView::create(CGRectMake(0, 0, 32, 32));
  // The custom view is set before the mode, so the expectations below show that only the
  // CustomView mode puts it in place.
  hud->setCustomView(custom);
  hud->setMode(c.mode);
  hud->setProgress(1.5f);
  hud->label()->setText("Working");
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->progress(), 1.0f);
  EXPECT_EQ(!hud->indicator()->isHidden(), c.spinner);
  EXPECT_EQ(custom->superview() && !custom->isHidden(), c.custom);
  // The bezel is centred and holds the label.
  CGRect bezel = hud->bezelView()->frame();
  EXPECT_EQ(CGRectGetMidX(bezel), 187.5);
  EXPECT_EQ(CGRectGetMidY(bezel), 333.5);
  EXPECT_TRUE(CGRectContainsRect(hud->bezelView()->bounds(), hud->label()->frame()));
}

// The lambda turns each row's name into the test name, for example
// Cases/HUDModes.ShowTheIndicatorOfTheMode/customView.
INSTANTIATE_TEST_SUITE_P(Cases, HUDModes,
                         ::testing::Values(ModeCase{"indeterminate", ProgressHUDMode::Indeterminate, true, false},
                                           ModeCase{"determinate", ProgressHUDMode::Determinate, false, false},
                                           ModeCase{"customView", ProgressHUDMode::CustomView, false, true},
                                           ModeCase{"text", ProgressHUDMode::Text, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressHUD, ButtonShowsWithATitleAndReachesItsTarget) {
  HUDFixture f;
  auto hud = f.show();
  int cancels = 0;
  // The accessor creates the button the first time it is called.
  hud->button();  // made, but without a title it stays hidden
  hud->layoutIfNeeded();
  EXPECT_TRUE(hud->button()->isHidden());
  // A tap on a hidden button does not reach it, so tap reports false.
  EXPECT_FALSE(UITestDriver::tap(hud->button()));
  hud->button()->setTitle(std::string("Cancel"), UIControlStateNormal);
  // The target is an empty weak_ptr; the lambda counts taps through the captured cancels.
  hud->button()->addTarget(std::weak_ptr<void>(), [&](UIControl&) { ++cancels; }, UIControlEventTouchUpInside);
  // The title is set after the last layout, so the layout is marked dirty and run again before the
  // button's visibility is checked.
  hud->setNeedsLayout();
  hud->layoutIfNeeded();
  EXPECT_FALSE(hud->button()->isHidden());
  EXPECT_TRUE(UITestDriver::tap(hud->button()));
  EXPECT_EQ(cancels, 1);
}

TEST(ProgressHUD, TheContentColourReachesThePartsMadeBeforeAndAfter) {
  auto host = UIView::create(CGRectMake(0, 0, 320, 480));
  // Shown without animation in the default mode, so the spinner exists before the colour is set.
  auto hud = ProgressHUD::showHUDAddedTo(host, false);
  hud->label()->setText("Saving");
  const UIColor white = UIColor::whiteColor();
  hud->setContentColor(white);
  EXPECT_EQ(hud->label()->textColor(), white);
  EXPECT_EQ(hud->indicator()->color(), white) << "the spinner of the indeterminate mode, made before";
  // Made after the colour was set.
  EXPECT_EQ(hud->detailsLabel()->textColor(), white);
  EXPECT_EQ(hud->button()->titleColorForState(UIControlStateNormal), white);
  // Switching to Determinate puts a progress bar in the bezel. It is found by its type because the
  // test uses no accessor for it.
  hud->setMode(ProgressHUDMode::Determinate);
  auto bar = std::find_if(hud->bezelView()->subviews().begin(), hud->bezelView()->subviews().end(),
                          [](const auto& v) { return std::dynamic_pointer_cast<UIProgressView>(v) != nullptr; });
  // ASSERT stops the test before the iterator could be dereferenced at end().
  ASSERT_NE(bar, hud->bezelView()->subviews().end());
  EXPECT_EQ(std::static_pointer_cast<UIProgressView>(*bar)->progressTintColor(), white);
}

TEST(MenuController, PostsWillAtOnceAndDidFromTheMainQueue) {
  auto menu = UIMenuController::sharedMenuController();
  // The menu is one shared object, reset at the start and the end so that items, target or
  // visibility from other tests do not carry over.
  menu->resetForTesting();
  Log seen;
  // The tokens keep the four observers registered for the whole test.
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> tokens;
  for (const auto& name : {UIMenuControllerWillShowMenuNotification, UIMenuControllerDidShowMenuNotification,
                           UIMenuControllerWillHideMenuNotification, UIMenuControllerDidHideMenuNotification})
    tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
        name, [&seen, name](const NSNotification& n) {
          // Drops the first 16 characters of each name; the expected log holds what remains, for
          // example WillShowMenuNotification. No entry has the no-object suffix, so each post
          // carries an object.
          seen.push_back(name.substr(16) + (n.object ? "" : " (no object)"));
        }));
  auto window = UIView::create(CGRectMake(0, 0, 375, 667));
  auto view = UIView::create(CGRectMake(10, 20, 100, 40));
  window->addSubview(view);
  int named = 0;
  // Play has an empty handler; only Name is chosen below.
  menu->setMenuItems({UIMenuItem::itemWithTitle("Name", [&] { ++named; }), UIMenuItem::itemWithTitle("Play", {})});
  menu->setTargetRect(view->bounds(), view);
  // The target rect is view's bounds, yet the expected frame is view's frame in window, so the
  // rect comes out moved by view's origin (10, 20).
  EXPECT_EQ(menu->menuFrame(), CGRectMake(10, 20, 100, 40));

  menu->setMenuVisible(true, true);
  menu->setMenuVisible(true, true);  // already visible: nothing
  // Will is posted at once and the repeated show posts nothing; Did waits for the main queue.
  EXPECT_EQ(seen, Log{"WillShowMenuNotification"});
  UITestDriver::pump();
  EXPECT_EQ(seen, (Log{"WillShowMenuNotification", "DidShowMenuNotification"}));

  // Choosing runs the item's handler and hides the menu. Both hide notifications are in the log
  // with no pump, unlike Did on show.
  EXPECT_TRUE(UITestDriver::chooseMenuItem("Name"));
  EXPECT_EQ(named, 1);
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_EQ(seen, (Log{"WillShowMenuNotification", "DidShowMenuNotification", "WillHideMenuNotification",
                       "DidHideMenuNotification"}));
  EXPECT_FALSE(UITestDriver::chooseMenuItem("Name"));  // hidden menus offer nothing
  menu->resetForTesting();
}

// A view that performs only the actions it is given; it can be the first responder.
class ActionView : public UIView {
 public:
  // Actions this view accepts on top of whatever UIView::canPerformAction already allows.
  std::vector<std::string> performs;
  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(const std::string& action) const override {
    // Falls back to the base class, so with an empty performs list the view answers like a plain
    // UIView.
    return std::find(performs.begin(), performs.end(), action) != performs.end() || UIView::canPerformAction(action);
  }
};

TEST(MenuController, OffersOnlyTheItemsItsResponderCanPerform) {
  auto menu = UIMenuController::sharedMenuController();
  menu->resetForTesting();
  auto window = UIView::create(CGRectMake(0, 0, 375, 667));
  auto target = std::make_shared<ActionView>();
  target->performs = {"copy:"};
  window->addSubview(target);
  int pasted = 0;
  // Each item names an action; only Paste has a handler to count.
  menu->setMenuItems({UIMenuItem::itemWithTitle("Cut", "cut:", {}), UIMenuItem::itemWithTitle("Copy", "copy:", {}),
                      UIMenuItem::itemWithTitle("Paste", "paste:", [&] { ++pasted; })});
  menu->setTargetRect(target->bounds(), target);
  // Reads visibleMenuItems again on each call, so a change of responder shows in the next result.
  auto titles = [&] {
    Log shown;
    for (const auto& item : menu->visibleMenuItems()) shown.push_back(item->title());
    return shown;
  };
  // Without a first responder the target view answers; the first responder answers when there is one.
  EXPECT_EQ(titles(), Log{"Copy"});
  auto editor = std::make_shared<ActionView>();
  editor->performs = {"cut:", "paste:"};
  window->addSubview(editor);
  // The later expectations depend on editor being first responder; canBecomeFirstResponder always
  // returns true for ActionView.
  ASSERT_TRUE(editor->becomeFirstResponder());
  EXPECT_EQ(titles(), (Log{"Cut", "Paste"}));
  menu->setMenuVisible(true);
  // Copy is in the menu, but editor does not perform copy:, so choosing it fails and the menu
  // stays visible.
  EXPECT_FALSE(UITestDriver::chooseMenuItem("Copy")) << "a refused item cannot be chosen";
  EXPECT_TRUE(menu->isMenuVisible());
  EXPECT_TRUE(UITestDriver::chooseMenuItem("Paste"));
  EXPECT_EQ(pasted, 1);
  // A menu with nothing its responder performs does not show (and posts nothing).
  editor->performs.clear();
  bool willShow = false;
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      UIMenuControllerWillShowMenuNotification, [&](const NSNotification&) { willShow = true; });
  menu->setMenuVisible(true);
  EXPECT_FALSE(menu->isMenuVisible());
  EXPECT_FALSE(willShow);
  // Resigning stops editor from staying first responder into later tests.
  editor->resignFirstResponder();
  menu->resetForTesting();
}

}  // namespace
