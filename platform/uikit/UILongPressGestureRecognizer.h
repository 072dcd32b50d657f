#pragma once
// Recognizes a finger held still: Began once the press lasted minimumPressDuration without moving
// more than allowableMovement, then Changed while it moves and Ended when it lifts.
#include "platform/uikit/UIGestureRecognizer.h"

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double d) { minimumPressDuration_ = d; }
  CGFloat allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(CGFloat m) { allowableMovement_ = m; }

  // A whole press: held `duration` seconds at `point`, then lifted; true when it was recognized
  // (Began and Ended were reported).
  bool press(CGPoint point, double duration);
  bool press(CGPoint point) { return press(point, minimumPressDuration_); }

 private:
  double minimumPressDuration_ = 0.5;
  CGFloat allowableMovement_ = 10;
};
