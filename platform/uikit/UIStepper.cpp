/*
 * Keeps a value inside minimumValue and maximumValue and moves it by stepValue on taps. Each
 * setter reclamps value_ through setValue, and only stepBy sends ValueChanged.
 */
#include "platform/uikit/UIStepper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/foundation/NSLog.h"

// The frame's size is ignored; the stepper is always 94 by 29.
UIStepper::UIStepper(CGRect frame) : UIControl({frame.origin, {94, 29}}) { setOpaque(false); }

void UIStepper::setValue(double v) {
  value_ = std::clamp(v, min_, max_);
  setNeedsDisplay();
}

void UIStepper::setMinimumValue(double v) {
  min_ = v;
  // A new minimum above the maximum raises the maximum too. Example: range 0 to 100, value 50,
  // then setMinimumValue(150) leaves 150 to 150 with value 150.
  if (max_ < v) max_ = v;
  setValue(value_);
}

void UIStepper::setMaximumValue(double v) {
  max_ = v;
  if (min_ > v) min_ = v;
  setValue(value_);
}

void UIStepper::setStepValue(double v) {
  // The negated test also refuses NaN.
  if (!(v > 0)) {
    NSLog("UIStepper: step value must be above 0 (got %@)", v);
    return;
  }
  step_ = v;
}

bool UIStepper::stepBy(double delta) {
  double next = value_ + delta;
  // DBL_EPSILON keeps rounding from counting as passing an end. Example without wraps: value 98,
  // step 5, maximum 100 gives 100; the next step returns false and sends nothing.
  if (next > max_ + DBL_EPSILON) {
    if (!wraps_) {
      if (value_ >= max_) return false;
      next = max_;
    } else {
      // With wraps, the first overshoot stops at the end and the next one jumps to the other end.
      next = value_ >= max_ ? min_ : max_;
    }
  } else if (next < min_ - DBL_EPSILON) {
    if (!wraps_) {
      if (value_ <= min_) return false;
      next = min_;
    } else {
      next = value_ <= min_ ? max_ : min_;
    }
  }
  setValue(next);
  sendActionsForControlEvents(UIControlEventValueChanged);
  return true;
}

bool UIStepper::decrement() { return isEnabled() && stepBy(-step_); }
bool UIStepper::increment() { return isEnabled() && stepBy(step_); }

void UIStepper::endTrackingWithTouch(const UITouch* touch, UIEvent*) {
  if (!touch) return;
  CGPoint p = touch->locationInView(this);
  if (!CGRectContainsPoint(bounds(), p)) return;
  // The left half steps down and the right half steps up; a touch released outside the bounds does
  // nothing.
  if (p.x < CGRectGetMidX(bounds()))
    decrement();
  else
    increment();
}

void UIStepper::setDividerImage(std::shared_ptr<UIImage> image, UIControlState leftState, UIControlState rightState) {
  dividerImages_[{leftState, rightState}] = std::move(image);
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UIStepper::dividerImageForLeftSegmentState(UIControlState leftState,
                                                                   UIControlState rightState) {
  auto it = dividerImages_.find({leftState, rightState});
  return it == dividerImages_.end() ? nullptr : it->second;
}
