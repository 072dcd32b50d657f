#pragma once
// Picks a date (and time). The date always lies within the minimum and maximum dates when they are
// set: setting it, or setting a bound, clamps it. A user's pick (pickDate, from the window host or
// the test driver) sends ValueChanged; setDate does not.
//
// It is drawn as one wheel of rows kRowHeight high, the chosen value in the band at the centre and
// two neighbours above and below (fewer where the picker is too short for them), one step apart: a day in the date mode, the minute interval in
// the others. The pointer turns it like a wheel: a drag moves the rows with the pointer (one step
// per row dragged past the band), a click on a neighbour picks it, the wheel turns one step per
// row's height scrolled; once clicked it takes the first responder, and Up/Down step it.
//
// Main thread only.
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/uikit/UIControl.h"

enum class UIDatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class UIDatePicker : public UIControl {
 public:
  explicit UIDatePicker(CGRect frame = CGRectZero);
  static std::shared_ptr<UIDatePicker> create() { return std::make_shared<UIDatePicker>(); }

  UIDatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(UIDatePickerMode m);
  NSDate date() const { return date_; }
  void setDate(const NSDate& date);
  void setDate(const NSDate& date, bool animated);
  const std::optional<NSDate>& minimumDate() const { return minimumDate_; }
  void setMinimumDate(std::optional<NSDate> d);
  const std::optional<NSDate>& maximumDate() const { return maximumDate_; }
  void setMaximumDate(std::optional<NSDate> d);
  // Minutes between selectable times (1...30, dividing 60).
  NSInteger minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(NSInteger m);
  double countDownDuration() const { return countDown_; }
  void setCountDownDuration(double seconds);

  // A user's pick: clamped like setDate, then ValueChanged when the date changed.
  void pickDate(const NSDate& date);

  static constexpr CGFloat kRowHeight = 36;
  // The rows shown above (and as many below) the band: two where the picker is tall enough for five
  // whole rows, fewer where it is shorter, so that no row is cut.
  int neighbourRows() const;
  // The text of the row `offset` steps from the chosen one (negative: above), as drawn.
  std::string titleForRow(int offset) const;
  // A user's turn of the wheel by `steps` rows (positive: later values); false when nothing changed.
  bool stepBy(int steps);
  // The wheel scrolled by `delta` points (positive: later values); whole rows step it, the rest is
  // kept for the next scroll in the same direction.
  bool scrollBy(CGFloat delta);

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool handleKeyInput(UIKeyInput key) override;
  bool beginTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  bool continueTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;

  CGSize intrinsicContentSize() const override { return {320, 216}; }

 protected:
  void firstResponderChanged(bool) override { setNeedsDisplay(); }

 private:
  NSDate clamp(NSDate d) const;
  // The value `steps` steps from `from` (a date, or a countdown duration in seconds).
  std::optional<NSDate> dateByStepping(const NSDate& from, int steps) const;
  bool pickCountDown(double seconds);
  UIDatePickerMode mode_ = UIDatePickerMode::DateAndTime;
  NSDate date_ = NSDate::date();
  std::optional<NSDate> minimumDate_, maximumDate_;
  NSInteger minuteInterval_ = 1;
  double countDown_ = 0;
  // The drag in progress: where it started and the value then.
  CGFloat trackStartY_ = 0;
  NSDate trackStartDate_;
  double trackStartCountDown_ = 0;
  bool trackMoved_ = false;
  CGFloat scrolled_ = 0;  // wheel points not yet turned into a step
};
