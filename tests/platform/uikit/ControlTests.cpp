// Controls: target–action order and the events touches produce, per-state button values, natural
// sizes through the deterministic text measurer, and the value controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/foundation/NSDateFormatter.h"
#include "tests/platform/foundation/PinnedLocale.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIStepper.h"
#include "platform/uikit/UISwitch.h"
#include "tests/platform/uikit/GeometryPrint.h"

namespace {

// Records every action as "<name>:<event>".
struct EventLog {
  // One entry for each action that ran, in the order the control sent them.
  std::vector<std::string> lines;
  // Registers a separate block action for each event bit set in events, so a touch that sends
  // several events leaves one line per event; bits missing from the table below are ignored.
  void listen(UIControl& c, const std::string& name, unsigned events) {
    // Maps each event bit to the short label used in the expected lines; it is static, so it is
    // built once and shared by every EventLog.
    static const std::pair<unsigned, const char*> names[] = {
        {UIControlEventTouchDown, "down"},         {UIControlEventTouchDragInside, "dragIn"},
        {UIControlEventTouchDragOutside, "dragOut"}, {UIControlEventTouchDragEnter, "enter"},
        {UIControlEventTouchDragExit, "exit"},     {UIControlEventTouchUpInside, "upIn"},
        {UIControlEventTouchUpOutside, "upOut"},   {UIControlEventTouchCancel, "cancel"},
        {UIControlEventValueChanged, "changed"}};
    for (auto [event, label] : names) {
      // Skips entries whose bit is not in the requested mask; for example, ValueChanged alone
      // registers only the "changed" action.
      if (!(events & event)) continue;
      std::string line = name + ":" + label;
      // An empty weak_ptr makes this a block with no target object; the block captures this, so
      // the log must outlive any send of these events.
      c.addTarget(std::weak_ptr<void>{}, [this, line](UIControl&) { lines.push_back(line); }, event);
    }
  }
};

// A member-function target whose lifetime the test controls through a shared_ptr, so it can check
// that dead targets are skipped.
class Target {
 public:
  explicit Target(std::vector<std::string>* log) : log_(log) {}
  void tapped(UIControl&) { log_->push_back("target"); }

 private:
  // Not owned; the vector must outlive the target.
  std::vector<std::string>* log_;
};

}  // namespace

TEST(ControlTargets, ActionsRunInRegistrationOrderAndSkipDeadOrRemovedTargets) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  std::vector<std::string> order;
  auto first = std::make_shared<Target>(&order);
  auto gone = std::make_shared<Target>(&order);
  button->addTarget(first, &Target::tapped, UIControlEventTouchUpInside);
  // A target that was empty from the start still runs, as the expected order shows; only a target
  // that existed and then expired counts as dead.
  button->addTarget(std::weak_ptr<void>{}, [&](UIControl&) { order.push_back("block"); }, UIControlEventTouchUpInside);
  button->addTarget(gone, &Target::tapped, UIControlEventTouchUpInside);
  button->addTarget(std::weak_ptr<void>{}, [&](UIControl&) { order.push_back("other event"); }, UIControlEventValueChanged);
  // Drops the only strong reference, so the weak reference the control holds expires before the
  // send.
  gone.reset();

  // Runs the TouchUpInside actions in the order they were registered and skips the expired target;
  // the ValueChanged block does not run.
  button->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(order, (std::vector<std::string>{"target", "block"}));

  order.clear();
  // Removes by raw pointer and only for this event; the block registered without a target stays.
  button->removeTarget(first.get(), UIControlEventTouchUpInside);
  // A mask with two bits runs the actions of both events, here "block" from TouchUpInside and then
  // "other event".
  button->sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventValueChanged);
  EXPECT_EQ(order, (std::vector<std::string>{"block", "other event"}));
}

TEST(ControlTouches, TouchSequencesProduceTheEventsInOrder) {
  struct Case {
    const char* what;
    std::function<void(UIControl&)> touches;
    std::vector<std::string> want;
  } cases[] = {
      {"tap", [](UIControl& c) { c.tap(); }, {"b:down", "b:upIn"}},
      {"drag out and release far away",
       [](UIControl& c) {
         // The frame is 100 × 40 (set below), so (20, 10) lies inside and (300, 10) outside.
         c.touchDown({10, 10});
         c.touchMoved({20, 10});
         // One move from inside to outside produces both dragOut and exit, in that order.
         c.touchMoved({300, 10});
         c.touchUp({300, 10});
       },
       {"b:down", "b:dragIn", "b:dragOut", "b:exit", "b:upOut"}},
      {"release just outside the bounds still counts as inside",
       [](UIControl& c) {
         c.touchDown({10, 10});
         // 130 is 30 points past the right edge, yet the expected upIn shows that a release this
         // close still counts as inside.
         c.touchUp({100 + 30, 10});
       },
       {"b:down", "b:upIn"}},
      {"cancelled", [](UIControl& c) {
         c.touchDown({10, 10});
         c.touchCancel();
       }, {"b:down", "b:cancel"}},
  };
  for (auto& c : cases) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    // Each case gets a new button, so no state or targets carry over between cases.
    button->setFrame(CGRectMake(0, 0, 100, 40));
    EventLog log;
    log.listen(*button, "b", UIControlEventAllTouchEvents);
    c.touches(*button);
    EXPECT_EQ(log.lines, c.want) << c.what;
    // Every sequence clears the highlight, whether it ends in a release or a cancel.
    EXPECT_FALSE(button->isHighlighted()) << c.what;
  }
}

TEST(ControlTouches, DisabledOrHiddenControlsIgnoreTouchesAndHighlightWhileHeld) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setFrame(CGRectMake(0, 0, 100, 40));
  EventLog log;
  log.listen(*button, "b", UIControlEventAllTouchEvents);
  button->setEnabled(false);
  // While disabled, the tap sends nothing.
  button->tap();
  button->setEnabled(true);
  button->setHidden(true);
  // While hidden, it also sends nothing, even though the button is enabled again.
  button->tap();
  EXPECT_TRUE(log.lines.empty());

  button->setHidden(false);
  button->touchDown({5, 5});
  EXPECT_TRUE(button->isHighlighted());
  // The state equals Highlighted alone, so no other state bit is set while the touch is held.
  EXPECT_EQ(button->state(), UIControlStateHighlighted);
  button->touchUp({5, 5});
  // Releasing inside returns the state to Normal.
  EXPECT_EQ(button->state(), UIControlStateNormal);
}

TEST(Button, PerStateValuesFallBackToNormal) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitle("Play", UIControlStateNormal);
  button->setTitle("Pause", UIControlStateSelected);
  button->setTitleColor(UIColor::redColor(), UIControlStateNormal);
  button->setTitleColor(UIColor::grayColor(), UIControlStateDisabled);

  struct Case {
    std::function<void()> enter;
    const char* title;
    UIColor color;
  } cases[] = {
      {[&] {}, "Play", UIColor::redColor()},
      {[&] { button->setSelected(true); }, "Pause", UIColor::redColor()},
      {[&] { button->setSelected(false); button->setEnabled(false); }, "Play", UIColor::grayColor()},
      {[&] { button->setEnabled(true); button->setHighlighted(true); }, "Play", UIColor::redColor()},
  };
  // The cases run in order on one button, and each enter builds on the state the previous one
  // left. For example, the third case clears selected before it disables, so its title falls back
  // to Normal's "Play" while its colour comes from Disabled.
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].enter();
    EXPECT_EQ(button->currentTitle(), cases[i].title) << "case " << i;
    // The label's text follows the current title as well.
    EXPECT_EQ(button->titleLabel()->text(), cases[i].title) << "case " << i;
    // Highlighted has no values of its own, so the last case takes Normal's title and red.
    EXPECT_EQ(button->currentTitleColor(), cases[i].color) << "case " << i;
  }
}

TEST(Button, ASystemButtonTitleFollowsTheTintUnlessGivenAColour) {
  auto parent = UIView::create();
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setTitle("Rate", UIControlStateNormal);
  parent->addSubview(button);
  // A tint set on the parent after the button has joined it still reaches the title.
  parent->setTintColor(UIColor::orangeColor());
  EXPECT_EQ(button->titleLabel()->textColor(), UIColor::orangeColor());
  // Later tint changes are followed as well, not only the first.
  parent->setTintColor(UIColor::greenColor());
  EXPECT_EQ(button->titleLabel()->textColor(), UIColor::greenColor());
  // An explicit Normal title colour wins over the inherited tint.
  button->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  EXPECT_EQ(button->titleLabel()->textColor(), UIColor::blackColor());
}

TEST(IntrinsicSize, LabelsAndButtonsMeasureThroughTheTextMeasurer) {
  // The fixed-advance measurer: 0.5 × size per character, 1.2 × size per line, rounded up.
  auto label = UILabel::create();
  // At size 10 a character is 5 wide and a line is 12 high.
  label->setFont(UIFont::systemFontOfSize(10));
  struct Case {
    const char* text;
    NSInteger lines;
    CGFloat maxWidth;
    CGSize want;
  } cases[] = {
      {"", 1, 0, {0, 0}},
      {"Hello", 1, 0, {25, 12}},
      {"Hello world", 1, 30, {55, 12}},  // one line ignores the width
      {"Hello world", 0, 30, {25, 24}},  // wraps at the space
      {"one\ntwo\nthree", 2, 0, {25, 24}},
      {"Grüße", 1, 0, {25, 12}},  // characters, not bytes
  };
  for (const auto& c : cases) {
    label->setText(c.text);
    // All three properties are set every time because the one label is reused across the cases.
    label->setNumberOfLines(c.lines);
    label->setPreferredMaxLayoutWidth(c.maxWidth);
    EXPECT_EQ(label->intrinsicContentSize(), c.want) << c.text << " lines " << c.lines;
  }

  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(20));
  button->setTitle("Rate", UIControlStateNormal);
  button->setContentEdgeInsets(UIEdgeInsetsMake(2, 8, 2, 8));
  // The title measures 44 × 24 in the bold 20-point font; the insets add 8 + 8 across and 2 + 2
  // down.
  EXPECT_EQ(button->intrinsicContentSize(), CGSizeMake(44 + 16, 24 + 4));
  button->sizeToFit();
  button->layoutIfNeeded();
  // Layout places the label at the left and top insets, at its natural size.
  EXPECT_EQ(button->titleLabel()->frame(), CGRectMake(8, 2, 44, 24));
}

TEST(Slider, DraggingTheThumbMovesTheValueAndReportsChanges) {
  auto slider = UISlider::create(CGRectMake(0, 0, 228, 30));
  // A maximum of 200 spread over 200 points of travel gives one unit per point, so value 50 puts
  // the thumb's left edge at 50; y 1 centres the 28-high thumb in the 30-high bounds.
  slider->setMaximumValue(200);
  // Track 228 wide, thumb 28: the thumb's centre runs from 14 to 214, one unit a point.
  EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 50),
            CGRectMake(50, 1, 28, 28));
  EventLog log;
  // Registered once for both cases; the lines are cleared for each case.
  log.listen(*slider, "s", UIControlEventValueChanged | UIControlEventTouchDown | UIControlEventTouchUpInside |
                                UIControlEventTouchUpOutside);

  struct Case {
    bool continuous;
    std::vector<std::string> want;
  } cases[] = {
      {true, {"s:down", "s:changed", "s:changed", "s:upOut"}},
      {false, {"s:down", "s:changed", "s:upOut"}},
  };
  // A continuous slider reports every move that changes the value (two here); a non-continuous one
  // reports a single change at release. Both report upOut for the far release.
  for (const auto& c : cases) {
    slider->setValue(0);
    slider->setContinuous(c.continuous);
    log.lines.clear();
    slider->touchDown({14, 15});      // on the thumb; no change yet
    slider->touchMoved({114, 15});    // value 100
    slider->touchMoved({500, 15});    // beyond the end: clamped to 200
    slider->touchUp({500, 15});      // released far outside
    EXPECT_FLOAT_EQ(slider->value(), 200);
    EXPECT_EQ(log.lines, c.want);
  }

  // A touch away from the thumb moves nothing.
  slider->setValue(0);
  log.lines.clear();
  // At value 0 the thumb spans x 0 to 28, so a touch at 150 misses it: down and upIn are still
  // sent, but there is no change.
  slider->touchDown({150, 15});
  slider->touchUp({150, 15});
  EXPECT_FLOAT_EQ(slider->value(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"s:down", "s:upIn"}));
}

TEST(Slider, BoundsKeepTheValueInside) {
  auto slider = UISlider::create(CGRectMake(0, 0, 200, 30));
  slider->setMinimumValue(10);
  slider->setMaximumValue(20);
  // 50 is above the maximum of 20, so the value is clamped to 20.
  slider->setValue(50);
  EXPECT_FLOAT_EQ(slider->value(), 20);
  slider->setMaximumValue(5);  // below the minimum: the minimum follows
  EXPECT_FLOAT_EQ(slider->minimumValue(), 5);
  EXPECT_FLOAT_EQ(slider->value(), 5);
}

// A player moves its slider a hundred times a second; only a change the screen can show redraws it.
TEST(Slider, OnlyAValueThatMovesTheThumbToAnotherPixelRedrawsIt) {
  // The pixel arithmetic below depends on 2 pixels a point, and the scale is set on the shared
  // main screen.
  UIScreen::mainScreen().setScale(2);
  auto slider = UISlider::create(CGRectMake(0, 0, 228, 30));
  slider->setMaximumValue(2000);  // the thumb's centre runs 200 points: 0.2 pixel per unit
  struct Step {
    float value;
    bool redraws;
  } steps[] = {
      {1, false},     // 0.2 pixel
      {2, false},     // 0.4 pixel from the drawn picture
      {3, true},      // 0.6 pixel: the next pixel, drawn again
      {4, false},     // 0.2 pixel from the new picture
      {2000, true},   // the end is always drawn
      {1999, false},  // 0.1 point back
      {0, true},      // the start is always drawn
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value);
    // Clearing requests and laying out first means the checks below see only what this setValue
    // asked for.
    slider->clearDisplayRequests();
    slider->layoutIfNeeded();
    slider->setValue(step.value);
    EXPECT_FLOAT_EQ(slider->value(), step.value) << "the value is kept whether drawn or not";
    // A display request and a pending layout go together here: both happen or neither does.
    EXPECT_EQ(slider->displayRequests() > 0, step.redraws);
    EXPECT_EQ(slider->needsLayout(), step.redraws);
  }
}

TEST(Slider, AnotherRangeRedrawsTheThumbWhereItNowStandsAndTheSameRangeRedrawsNothing) {
  UIScreen::mainScreen().setScale(2);
  auto slider = UISlider::create(CGRectMake(0, 0, 228, 30));
  slider->setMaximumValue(100);
  slider->setValue(50);
  // Returns the thumb's left edge for the current bounds and value, to tell whether a range change
  // moved it.
  auto thumbX = [&] {
    const CGRect b = slider->bounds();
    return slider->thumbRectForBounds(b, slider->trackRectForBounds(b), slider->value()).origin.x;
  };
  struct Step {
    const char* name;
    float minimum, maximum;
    float value;  // after the change
    bool redraws;
  } steps[] = {
      {"the same range (a player's status tick)", 0, 100, 50, false},
      {"a longer range: the thumb moves back", 0, 200, 50, true},
      {"the same again", 0, 200, 50, false},
      {"a minimum above the value: the value follows", 60, 200, 60, true},
      {"a maximum below the value", 30, 40, 40, true},
  };
  // With the thumb's centre running from 14 to 214: 50 of 0–100 sits at 114 and 50 of 0–200 at 64,
  // so the longer range moves it. 60 of 60–200 sits at 14, and 40 of 30–40 sits at 214.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Laying out and then clearing means only the range change can leave a request or a pending
    // layout.
    slider->layoutIfNeeded();
    slider->clearDisplayRequests();
    const CGFloat before = thumbX();
    // The minimum is set before the maximum. In the last step the minimum 30 leaves the value at
    // 60, then the maximum 40 pulls it down to 40.
    slider->setMinimumValue(step.minimum);
    slider->setMaximumValue(step.maximum);
    EXPECT_FLOAT_EQ(slider->value(), step.value);
    EXPECT_EQ(slider->displayRequests() > 0, step.redraws);
    EXPECT_EQ(slider->needsLayout(), step.redraws);
    EXPECT_EQ(thumbX() != before, step.redraws) << "a redraw is asked for exactly when the thumb moves";
  }
}

TEST(ProgressView, OnlyAProgressThatEndsTheBarOnAnotherPixelRedrawsIt) {
  UIScreen::mainScreen().setScale(2);
  auto bar = UIProgressView::create();
  bar->setFrame(CGRectMake(0, 0, 100, 2));  // 200 pixels: 0.2 pixel a thousandth
  struct Step {
    float progress;
    bool redraws;
  } steps[] = {{0.001f, false}, {0.002f, false}, {0.003f, true}, {0.004f, false},
               {1, true},       {0.999f, false}, {0, true},      {0, false}};
  // The last step sets 0 again, and an unchanged progress asks for nothing. 0.999 after 1 is 0.2
  // pixel back and is not drawn, while 0 and 1 themselves always are.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.progress);
    bar->clearDisplayRequests();
    bar->setProgress(step.progress);
    EXPECT_FLOAT_EQ(bar->progress(), step.progress) << "the progress is kept whether drawn or not";
    EXPECT_EQ(bar->displayRequests() > 0, step.redraws);
  }
}

TEST(ValueControls, SwitchStepperAndSegmentsChangeOnlyThroughTouchesWithAnEvent) {
  auto sw = UISwitch::create();
  EventLog log;
  log.listen(*sw, "switch", UIControlEventValueChanged);
  // Setting the value in code sends no event.
  sw->setOn(true);
  EXPECT_TRUE(log.lines.empty());
  // A tap toggles the switch and reports one change.
  sw->tap();
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(log.lines, (std::vector<std::string>{"switch:changed"}));

  auto stepper = UIStepper::create();
  stepper->setMinimumValue(1);
  stepper->setMaximumValue(20);
  stepper->setValue(19);
  log.lines.clear();
  log.listen(*stepper, "stepper", UIControlEventValueChanged);
  CGPoint plus{80, 10}, minus{10, 10};
  struct Step {
    CGPoint at;
    double want;
  } steps[] = {{plus, 20}, {plus, 20}, {minus, 19}};
  // Starting from 19: plus reaches the maximum of 20; a second plus stays at 20 and sends no
  // event; minus goes back to 19. That makes two events in all.
  for (auto& s : steps) {
    stepper->touchDown(s.at);
    stepper->touchUp(s.at);
    EXPECT_EQ(stepper->value(), s.want);
  }
  EXPECT_EQ(log.lines.size(), 2u) << "no event at the end of the range";
  stepper->setWraps(true);
  stepper->setValue(20);
  // With wraps on, stepping past the maximum of 20 goes to the minimum of 1, and increment reports
  // that the value changed.
  EXPECT_TRUE(stepper->increment());
  EXPECT_EQ(stepper->value(), 1);

  auto segments = UISegmentedControl::create({std::string("Day"), std::string("Week"), std::string("Month")});
  // Three segments across 300 points, so x 250 falls in the third, index 2.
  segments->setFrame(CGRectMake(0, 0, 300, 28));
  segments->setSelectedSegmentIndex(0);
  log.lines.clear();
  log.listen(*segments, "seg", UIControlEventValueChanged);
  segments->touchDown({250, 10});
  segments->touchUp({250, 10});
  EXPECT_EQ(segments->selectedSegmentIndex(), 2);
  // Tapping the already selected segment again sends no second event.
  segments->touchDown({250, 10});
  segments->touchUp({250, 10});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"seg:changed"})) << "re-tapping the selected segment is no change";
  // Captures the log output of the refused index below.
  NSLogCapture quiet;
  // Index 3 is past the last of three segments, so the selection stays at 2.
  segments->setSelectedSegmentIndex(3);
  EXPECT_EQ(segments->selectedSegmentIndex(), 2);
}

// The wheel's rows give the clock time in the locale's own form, the form the lists show it in.
TEST(DatePicker, RowsShowTheClockTimeAsTheLocaleWritesIt) {
  const NSDate at(1767284400.0);  // 2026-01-01 16:20 UTC
  const struct {
    const char* locale;
    const char* hour;  // what the hour reads in the locale
  } cases[] = {{"en_US", "4:20"}, {"en_GB", "16:20"}, {"de_DE", "16:20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Pins the locale and time zone for this scope, so the formatter and the picker see the same
    // settings.
    PinnedLocale pinned(c.locale, "UTC");
    const std::string listed = NSDateFormatter::localizedStringFromDate(at, NSDateFormatterStyle::None, NSDateFormatterStyle::Short);
    // Checks the formatter's own output first, so a mismatch below can only come from the picker.
    ASSERT_NE(listed.find(c.hour), std::string::npos) << listed;
    auto picker = UIDatePicker::create();
    picker->setDatePickerMode(UIDatePickerMode::Time);
    picker->setDate(at);
    // In time-only mode the row is exactly the short time the lists show.
    EXPECT_EQ(picker->titleForRow(0), listed);
    picker->setDatePickerMode(UIDatePickerMode::DateAndTime);
    picker->setDate(at);
    const std::string row = picker->titleForRow(0);
    // With date and time, the row has more text in front and ends with the same time text.
    EXPECT_TRUE(row.size() > listed.size() && row.ends_with(listed)) << row;
  }
}

TEST(DatePicker, TheDateStaysWithinTheBounds) {
  const double base = 1773483342.0;
  struct Case {
    const char* what;
    std::optional<double> min, max;
    double set;
    double want;
  } cases[] = {
      {"no bounds", std::nullopt, std::nullopt, base - 1e6, base - 1e6},
      {"below the minimum", base, std::nullopt, base - 60, base},
      {"above the maximum", std::nullopt, base + 3600, base + 7200, base + 3600},
      {"inside", base, base + 3600, base + 60, base + 60},
      {"on the maximum", base, base + 3600, base + 3600, base + 3600},
  };
  for (const auto& c : cases) {
    auto picker = UIDatePicker::create();
    if (c.min) picker->setMinimumDate(NSDate(*c.min));
    if (c.max) picker->setMaximumDate(NSDate(*c.max));
    picker->setDate(NSDate(c.set));
    // For example, in "below the minimum" the date is set 60 seconds before base and reads back as
    // base.
    EXPECT_EQ(picker->date().timeIntervalSince1970(), c.want) << c.what;
  }

  // A bound set later pulls the current date in; a user's pick reports a change.
  auto picker = UIDatePicker::create();
  picker->setDatePickerMode(UIDatePickerMode::Date);
  picker->setDate(NSDate(base));
  // Setting the minimum after the date moves the date up to it, without any pick.
  picker->setMinimumDate(NSDate(base + 100));
  EXPECT_EQ(picker->date().timeIntervalSince1970(), base + 100);
  EventLog log;
  // The log listens only after the bound is set, so the clamp above is not recorded.
  log.listen(*picker, "picker", UIControlEventValueChanged);
  picker->pickDate(NSDate(base));  // clamped to the minimum it already shows: no change
  picker->pickDate(NSDate(base + 500));
  // Only the second pick changed the date.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"picker:changed"}));
}
