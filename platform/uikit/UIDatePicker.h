#pragma once
// Picks a date (and time). The date always lies within the minimum and maximum dates when they are
// set: setting it, or setting a bound, clamps it. A user's pick (pickDate, from the window host or
// the test driver) sends ValueChanged; setDate does not.
//
// Main thread only.
#include <optional>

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

  CGSize intrinsicContentSize() const override { return {320, 216}; }

 private:
  NSDate clamp(NSDate d) const;
  UIDatePickerMode mode_ = UIDatePickerMode::DateAndTime;
  NSDate date_ = NSDate::date();
  std::optional<NSDate> minimumDate_, maximumDate_;
  NSInteger minuteInterval_ = 1;
  double countDown_ = 0;
};
