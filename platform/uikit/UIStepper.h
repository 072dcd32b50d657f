#pragma once
// A minus/plus pair that steps a value within a range. A tap on either half steps once and sends
// ValueChanged; setValue sends nothing. With wraps, stepping past one end continues at the other.
//
// Main thread only.
#include <map>
#include <memory>
#include <utility>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

class UIStepper : public UIControl {
 public:
  explicit UIStepper(CGRect frame = CGRectZero);
  static std::shared_ptr<UIStepper> create() { return std::make_shared<UIStepper>(); }

  double value() const { return value_; }
  // Clamped to the range.
  void setValue(double v);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  double stepValue() const { return step_; }
  // Must be above 0; other values are refused with a log line.
  void setStepValue(double v);
  bool wraps() const { return wraps_; }
  void setWraps(bool w) { wraps_ = w; }
  bool autorepeat() const { return autorepeat_; }
  void setAutorepeat(bool a) { autorepeat_ = a; }
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }

  // One step down or up, as a tap on that half does; false when the value is at the end already.
  bool decrement();
  bool increment();

  // The image drawn between the minus and plus halves for that pair of half states (the line of
  // the standard look when none is set). Subclasses may answer an image of their own.
  void setDividerImage(std::shared_ptr<UIImage> image, UIControlState leftState, UIControlState rightState);
  virtual std::shared_ptr<UIImage> dividerImageForLeftSegmentState(UIControlState leftState, UIControlState rightState);

  CGSize intrinsicContentSize() const override { return {94, 29}; }
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;

 private:
  bool stepBy(double delta);
  double value_ = 0, min_ = 0, max_ = 100, step_ = 1;
  bool wraps_ = false, autorepeat_ = true, continuous_ = true;
  std::map<std::pair<unsigned, unsigned>, std::shared_ptr<UIImage>> dividerImages_;
};
