/*
 * Keeps one date (or a countdown duration) inside optional bounds and offers it as a wheel of
 * rows. Programmatic setters clamp and redraw. The user paths are stepBy, scrollBy, keys and the
 * tracking overrides, and all of them end in pickDate or pickCountDown, which send ValueChanged
 * only when the value really moved. Stepping goes by calendar day in the date mode and by
 * minuteInterval minutes otherwise. A drag measures its steps from the value saved when tracking
 * began.
 */
#include "platform/uikit/UIDatePicker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLog.h"

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame) {
  // Only a frame with both sides zero gets the default 320 by 216, the same as
  // intrinsicContentSize.
  if (frame.size.width == 0 && frame.size.height == 0) setFrame({frame.origin, {320, 216}});
}

void UIDatePicker::setDatePickerMode(UIDatePickerMode m) {
  mode_ = m;
  setNeedsDisplay();
}

NSDate UIDatePicker::clamp(NSDate d) const {
  // A maximum below the minimum is taken as given: the minimum wins, as it is applied last.
  if (maximumDate_ && d.timeIntervalSince1970() > maximumDate_->timeIntervalSince1970()) d = *maximumDate_;
  // An unset bound leaves the date as it is on that side.
  if (minimumDate_ && d.timeIntervalSince1970() < minimumDate_->timeIntervalSince1970()) d = *minimumDate_;
  return d;
}

void UIDatePicker::setDate(const NSDate& date) {
  date_ = clamp(date);
  setNeedsDisplay();
}

// The animated flag is ignored.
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
  // m < 1 is tested before the modulo, so 60 % 0 is never computed. For example, 7 fails because
  // 60 % 7 is 4, while 15 passes; a rejected value keeps the old interval.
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
  // A pick that clamps back to the current date sends nothing.
  if (date_.timeIntervalSince1970() != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

// --- The wheel ---

std::optional<NSDate> UIDatePicker::dateByStepping(const NSDate& from, int steps) const {
  NSCalendar calendar = NSCalendar::currentCalendar();
  if (mode_ == UIDatePickerMode::Date) return calendar.dateByAddingUnit(NSCalendarUnitDay, steps, from);
  // The max(1, ...) keeps a step from ever being zero minutes. For example, with an interval of
  // 15, steps -2 adds -30 minutes.
  return calendar.dateByAddingUnit(NSCalendarUnitMinute, steps * std::max<NSInteger>(1, minuteInterval_), from);
}

std::string UIDatePicker::titleForRow(int offset) const {
  if (mode_ == UIDatePickerMode::CountDownTimer) {
    // For example, countDown_ 5400 s (90 min), interval 5 and offset -1 give 85 minutes, drawn as
    // "1 h  25 min". Fractional minutes are truncated by the int casts.
    double minutes = countDown_ / 60 + offset * double(std::max<NSInteger>(1, minuteInterval_));
    if (minutes < 0) return "";
    int h = int(minutes) / 60, m = int(minutes) % 60;
    return std::to_string(h) + " h  " + std::to_string(m) + " min";
  }
  auto d = dateByStepping(date_, offset);
  if (!d) return "";
  // Values beyond the bounds are not offered: their rows stay empty.
  if ((minimumDate_ && d->timeIntervalSince1970() < minimumDate_->timeIntervalSince1970()) ||
      (maximumDate_ && d->timeIntervalSince1970() > maximumDate_->timeIntervalSince1970()))
    return "";
  auto fmt = std::make_shared<NSDateFormatter>();
  // Clock times in the locale's form (12 or 24 hours), as every other time the application shows.
  switch (mode_) {
    case UIDatePickerMode::Time: fmt->setLocalizedDateFormatFromTemplate("jmm"); break;
    case UIDatePickerMode::Date: fmt->setDateFormat("EEE d MMM yyyy"); break;
    // Only DateAndTime reaches this, because CountDownTimer returned above. It draws the day and
    // the clock time joined by three spaces.
    default: {
      fmt->setLocalizedDateFormatFromTemplate("EEEdMMM");
      std::string day = fmt->stringFromDate(*d);
      fmt->setLocalizedDateFormatFromTemplate("jmm");
      return day + "   " + fmt->stringFromDate(*d);
    }
  }
  return fmt->stringFromDate(*d);
}

bool UIDatePicker::pickCountDown(double seconds) {
  double before = countDown_;
  setCountDownDuration(seconds);
  // Redraws even when the duration is unchanged. A target below zero becomes 0, so stepping down
  // from 0 returns false.
  setNeedsDisplay();
  if (countDown_ == before) return false;
  sendActionsForControlEvents(UIControlEventValueChanged);
  return true;
}

bool UIDatePicker::stepBy(int steps) {
  if (steps == 0) return false;
  if (mode_ == UIDatePickerMode::CountDownTimer)
    return pickCountDown(countDown_ + steps * 60.0 * double(std::max<NSInteger>(1, minuteInterval_)));
  auto d = dateByStepping(date_, steps);
  if (!d) return false;
  double before = date_.timeIntervalSince1970();
  pickDate(*d);
  return date_.timeIntervalSince1970() != before;
}

bool UIDatePicker::scrollBy(CGFloat delta) {
  if ((delta > 0) != (scrolled_ > 0)) scrolled_ = 0;  // a change of direction starts afresh
  scrolled_ += delta;
  // For example, with rows 36 high, a scroll of 50 gives 1 step and keeps 14. A later 30 makes 44:
  // 1 step, 8 kept. The cast truncates toward zero, so a negative remainder keeps its sign.
  int steps = static_cast<int>(scrolled_ / kRowHeight);
  scrolled_ -= steps * kRowHeight;
  return stepBy(steps);
}

bool UIDatePicker::handleKeyInput(UIKeyInput key) {
  // A disabled picker leaves every key to the base class.
  if (!isEnabled()) return UIControl::handleKeyInput(key);
  switch (key) {
    // Returns true even when the step changes nothing, for example at a bound.
    case UIKeyInput::UpArrow: stepBy(-1); return true;
    case UIKeyInput::DownArrow: stepBy(1); return true;
    default: return UIControl::handleKeyInput(key);
  }
}

bool UIDatePicker::beginTrackingWithTouch(const UITouch& touch, UIEvent*) {
  trackStartY_ = touch.locationInView(this).y;
  trackStartDate_ = date_;
  trackStartCountDown_ = countDown_;
  trackMoved_ = false;
  // Returning true lets the control go on calling continueTrackingWithTouch.
  becomeFirstResponder();
  return true;
}

// The rows follow the pointer: dragging up by a row's height brings the next later value into
// the band. Steps count from the value at the press, so the rows never drift from the pointer.
bool UIDatePicker::continueTrackingWithTouch(const UITouch& touch, UIEvent*) {
  CGFloat dy = touch.locationInView(this).y - trackStartY_;
  // Once the pointer is more than 9 points (a quarter row) away, the touch counts as a drag and
  // endTrackingWithTouch picks nothing.
  if (std::fabs(dy) > kRowHeight / 4) trackMoved_ = true;
  // The sign is flipped because dragging up means later values. For example, dy = -50 gives
  // lround(1.39) = 1 step.
  int steps = static_cast<int>(std::lround(-dy / kRowHeight));
  if (mode_ == UIDatePickerMode::CountDownTimer) {
    pickCountDown(trackStartCountDown_ + steps * 60.0 * double(std::max<NSInteger>(1, minuteInterval_)));
  } else if (auto d = dateByStepping(trackStartDate_, steps)) {
    pickDate(*d);
  }
  return true;
}

// A click without a drag on a row above or below the band picks that row.
void UIDatePicker::endTrackingWithTouch(const UITouch* touch, UIEvent*) {
  // A null touch, or a touch that was dragged, picks nothing.
  if (!touch || trackMoved_) return;
  CGFloat y = touch->locationInView(this).y - bounds().size.height / 2;
  // y is measured from the band's centre. For example, in a 216-point picker a click at y = 150
  // gives 42, and lround(42 / 36) = 1.
  int offset = static_cast<int>(std::lround(y / kRowHeight));
  if (std::abs(offset) <= neighbourRows()) stepBy(offset);
}

int UIDatePicker::neighbourRows() const {
  // The 1e-6 keeps an exact multiple such as 180 / 36 from flooring to 4. For example, height 216
  // gives 6 rows and (6 - 1) / 2 = 2 neighbours; height 108 gives 1; height 100 gives 0.
  const int whole = static_cast<int>(std::floor(bounds().size.height / kRowHeight + 1e-6));
  return std::clamp((whole - 1) / 2, 0, 2);
}
