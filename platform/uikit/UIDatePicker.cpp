#include "platform/uikit/UIDatePicker.h"

#include "platform/foundation/NSLog.h"

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame) {
  if (frame.size.width == 0 && frame.size.height == 0) setFrame({frame.origin, {320, 216}});
}

void UIDatePicker::setDatePickerMode(UIDatePickerMode m) {
  mode_ = m;
  setNeedsDisplay();
}

NSDate UIDatePicker::clamp(NSDate d) const {
  // A maximum below the minimum is taken as given: the minimum wins, as it is applied last.
  if (maximumDate_ && d.timeIntervalSince1970() > maximumDate_->timeIntervalSince1970()) d = *maximumDate_;
  if (minimumDate_ && d.timeIntervalSince1970() < minimumDate_->timeIntervalSince1970()) d = *minimumDate_;
  return d;
}

void UIDatePicker::setDate(const NSDate& date) {
  date_ = clamp(date);
  setNeedsDisplay();
}

void UIDatePicker::setDate(const NSDate& date, bool) { setDate(date); }

void UIDatePicker::setMinimumDate(std::optional<NSDate> d) {
  minimumDate_ = std::move(d);
  date_ = clamp(date_);
}

void UIDatePicker::setMaximumDate(std::optional<NSDate> d) {
  maximumDate_ = std::move(d);
  date_ = clamp(date_);
}

void UIDatePicker::setMinuteInterval(NSInteger m) {
  if (m < 1 || m > 30 || 60 % m != 0) {
    NSLog("UIDatePicker: minute interval %@ must divide 60 and lie in 1...30", m);
    return;
  }
  minuteInterval_ = m;
}

void UIDatePicker::setCountDownDuration(double seconds) { countDown_ = seconds < 0 ? 0 : seconds; }

void UIDatePicker::pickDate(const NSDate& date) {
  double before = date_.timeIntervalSince1970();
  setDate(date);
  if (date_.timeIntervalSince1970() != before) sendActionsForControlEvents(UIControlEventValueChanged);
}
