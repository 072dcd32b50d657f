/*
 * Tests the playback speed chooser as the shell presents it. Each case builds a fresh popover
 * through show, which attaches the fixture's shared RateWriter as delegate, anchors the popover on
 * the presented controller's view and pumps the main queue so the presentation completes.
 * RateWriter records every speedDidChange value and writes it to the shared PlayingCenter rate. It
 * also records each okButtonClick, together with whether the popover had already left its
 * presenter. tapSegment and the slider drags drive the controls as touches would, so the
 * assertions see the same callbacks the playback panel receives.
 */
#include <memory>
#include <vector>

#include "audio/PlayingCenter.h"
#include "library/Helper.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/PlaybackSpeedPopover.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "tests/shell/ShellFixture.h"

namespace {

// Applies every change as the playback rate, the way the playback panel uses the chooser.
struct RateWriter : PlaybackSpeedPopoverDelegate {
  // Every speed reported through speedDidChange, in order; tests compare it with exact vectors, so
  // a repeated report of the same speed would show up as an extra entry.
  std::vector<float> changes;
  std::vector<float> confirmed;
  // Set at OK time from presentingViewController: true when the popover had already left its
  // presenter by the time the delegate was told.
  bool goneAtConfirm = false;
  void speedDidChange(PlaybackSpeedPopover&, float speed) override {
    changes.push_back(speed);
    PlayingCenter::shared()->setRate(speed);
  }
  void okButtonClick(PlaybackSpeedPopover& popover, float speed) override {
    confirmed.push_back(speed);
    goneAtConfirm = !popover.presentingViewController();
  }
};

class SpeedTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    launchToRoot();
    // Created after launchToRoot and handed to each popover by show, so every test reads one
    // shared record of callbacks.
    writer_ = std::make_shared<RateWriter>();
  }
  std::shared_ptr<PlaybackSpeedPopover> show(float speed) {
    auto popover = PlaybackSpeedPopover::create();
    popover->setDelegate(writer_);
    // A popover presentation needs a source view and rect; the whole bounds of whatever controller
    // is presented at the time serve as both.
    auto anchor = ControllerFactory::presentedViewController()->view();
    popover->popoverPresentationController()->setSourceView(anchor);
    popover->popoverPresentationController()->setSourceRect(anchor->bounds());
    popover->showWithSpeed(speed);
    // The presentation happens on a later turn of the main queue, so callers only see
    // presentingViewController set after this pump.
    UITestDriver::pump();
    return popover;
  }
  void tapSegment(const std::shared_ptr<PlaybackSpeedPopover>& popover, NSInteger index) {
    auto control = popover->segmentedControl();
    // Lays the view out first so the control's bounds are final; segments are taken as equal
    // width, and the tap lands at the centre of the requested one. For example, on a 300-point
    // control with 5 segments, index 3 gives x = 60 × 3.5 = 210.
    popover->view()->layoutIfNeeded();
    CGRect b = control->bounds();
    double w = b.size.width / control->numberOfSegments();
    CGPoint p{w * (index + 0.5), CGRectGetMidY(b)};
    // A touch down and up at the same point is a tap, which fires the control's value-changed
    // path.
    control->touchDown(p);
    control->touchUp(p);
  }
  std::shared_ptr<RateWriter> writer_;
};

TEST_F(SpeedTest, ShowingSelectsTheMatchingPresetSilentlyAndStaysAPopover) {
  struct Case {
    float speed;
    NSInteger segment;
  } cases[] = {{1, 2}, {0.8f, UISegmentedControlNoSegment}, {1.5f, 4}, {4, UISegmentedControlNoSegment}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    auto popover = show(c.speed);
    EXPECT_EQ(popover->segmentedControl()->selectedSegmentIndex(), c.segment);
    // The slider stops at 3, so speed 4 shows 3 on the slider while speed() keeps 4.
    EXPECT_FLOAT_EQ(popover->selectSlider()->value(), std::min(c.speed, 3.f));
    EXPECT_FLOAT_EQ(popover->speed(), c.speed) << "the speed itself is kept beyond the slider's range";
    EXPECT_TRUE(popover->presentingViewController()) << "presented on the next turn of the main queue";
    EXPECT_EQ(popover->presentationStyleInEffect(), UIModalPresentationStyle::Popover) << "never full screen";
    EXPECT_EQ(popover->popoverPresentationController()->permittedArrowDirections(),
              unsigned(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown));
    popover->dismissViewControllerAnimated(false);
    UITestDriver::pump();
  }
  // Showing with a speed sets the controls without calling speedDidChange, so all four cases
  // together leave nothing recorded.
  EXPECT_TRUE(writer_->changes.empty());
  std::vector<std::string> titles;
  // Built but never shown: the segment titles already exist right after create.
  auto popover = PlaybackSpeedPopover::create();
  for (NSInteger i = 0; i < 5; ++i) titles.push_back(popover->segmentedControl()->titleForSegmentAtIndex(i));
  EXPECT_EQ(titles, (std::vector<std::string>{"×0.75", "×0.85", "×1", "×1.25", "×1.5"}));
}

TEST_F(SpeedTest, PopoverWidthFollowsTheScreen) {
  struct Case {
    double screen, width;
  } cases[] = {{320, 284}, {450, 414}, {1180, 414}};
  for (const auto& c : cases) {
    // The screen is resized before show, so the popover reads the new width when it sizes itself;
    // the height stays 844 throughout.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, c.screen, 844));
    auto popover = show(1);
    EXPECT_EQ(popover->preferredContentSize(), CGSizeMake(c.width, 192));
    popover->dismissViewControllerAnimated(false);
    UITestDriver::pump();
  }
}

TEST_F(SpeedTest, PresetsAndTheSliderWriteTheRateOncePerChange) {
  auto popover = show(1);
  // Index 3 is the ×1.25 preset; one tap reports once, sets the shared rate through the writer and
  // moves the slider to match.
  tapSegment(popover, 3);
  EXPECT_EQ(writer_->changes, std::vector<float>{1.25f});
  EXPECT_FLOAT_EQ(PlayingCenter::shared()->rate(), 1.25f);
  EXPECT_FLOAT_EQ(popover->selectSlider()->value(), 1.25f);
  // Tapping the selected segment again reports nothing further, so the count stays at one.
  tapSegment(popover, 3);
  EXPECT_EQ(writer_->changes.size(), 1u) << "the selected preset again changes nothing";

  writer_->changes.clear();
  // A drag to 2.2 reports intermediate speeds; the loop checks that no two consecutive reports are
  // equal, so a report is sent only when the speed actually changes.
  ASSERT_TRUE(UITestDriver::dragSlider(popover->selectSlider(), 2.2f));
  ASSERT_FALSE(writer_->changes.empty());
  for (size_t i = 1; i < writer_->changes.size(); ++i) EXPECT_NE(writer_->changes[i], writer_->changes[i - 1]);
  EXPECT_FLOAT_EQ(PlayingCenter::shared()->rate(), popover->selectSlider()->value());
  // The dragged value matches no preset, so the segment selection is cleared.
  EXPECT_EQ(popover->segmentedControl()->selectedSegmentIndex(), UISegmentedControlNoSegment);
  // The pop-up label is refreshed on layout; its text is "×" followed by Helper's fixed formatting
  // of the slider value.
  popover->selectSlider()->layoutIfNeeded();
  EXPECT_EQ(popover->selectSlider()->popUpView()->text(),
            "×" + Helper::shared().displayFloatFixed(popover->selectSlider()->value()));

  // A drag that lands exactly on a preset selects it.
  popover->selectSlider()->setValue(0.75f);
  // setValue alone sends no event, so the value-changed action is fired by hand to run the same
  // path a drag would.
  popover->selectSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(popover->segmentedControl()->selectedSegmentIndex(), 0);
  EXPECT_FLOAT_EQ(writer_->changes.back(), 0.75f);
}

TEST_F(SpeedTest, OkConfirmsTheSpeedOnceThePopoverHasGone) {
  auto popover = show(1);
  // Index 0 is the ×0.75 preset, which becomes the confirmed speed.
  tapSegment(popover, 0);
  ASSERT_TRUE(UITestDriver::tap(popover->okButton()));
  // Pumps so the dismissal completes; goneAtConfirm then shows that the delegate was told only
  // after the popover had left its presenter.
  UITestDriver::pump();
  EXPECT_EQ(writer_->confirmed, std::vector<float>{0.75f});
  EXPECT_TRUE(writer_->goneAtConfirm);

  writer_->confirmed.clear();
  popover = show(1);
  // OK is tapped without any change: the unchanged speed of 1 is still confirmed.
  ASSERT_TRUE(UITestDriver::tap(popover->okButton()));
  UITestDriver::pump();
  EXPECT_EQ(writer_->confirmed, std::vector<float>{1}) << "OK with the speed unchanged still confirms";

  writer_->confirmed.clear();
  popover = show(1);
  // A tap outside dismisses the popover without calling okButtonClick.
  ASSERT_TRUE(UITestDriver::tapOutsidePopover(ControllerFactory::rootViewController()));
  EXPECT_TRUE(writer_->confirmed.empty()) << "tapping outside confirms nothing";
}

}  // namespace
