#pragma once
// The volume stepper of the mix screen: a stepper that shows its current value between its minus
// and plus halves. The value is drawn by a small label rendered into the divider image; at the
// value 0 the divider is an ordinary line in the tint colour.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIStepper.h"

class UILabel;
class UIView;

class SAStepperControl : public UIStepper {
 public:
  explicit SAStepperControl(CGRect frame = CGRectZero) : UIStepper(frame) {}
  static std::shared_ptr<SAStepperControl> initWithFrame(CGRect frame);

  const std::shared_ptr<UILabel>& label() const { return label_; }
  void setupLabel();

  // Whatever the states: the label showing the value (or the line at 0), rendered afresh.
  std::shared_ptr<UIImage> dividerImageForLeftSegmentState(UIControlState leftState, UIControlState rightState) override;
  void tintColorDidChange() override;

  // The view as it looks now, in a bitmap of its frame's size at the screen's scale.
  static std::shared_ptr<UIImage> imageFromView(UIView& view);

 private:
  std::shared_ptr<UILabel> label_;
};
