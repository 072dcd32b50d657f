#pragma once
// Recognizes taps: a tap (tap(), from the window host or the test driver) with the required
// number of taps and touches calls the actions once in the Ended state.
#include "platform/uikit/UIGestureRecognizer.h"

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  long numberOfTapsRequired() const { return taps_; }
  void setNumberOfTapsRequired(long n) { taps_ = n; }
  long numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(long n) { touchesRequired_ = n; }
  // A tap at `point` (the attached view's coordinates) with `taps` taps and `touches` fingers;
  // true when it was recognized.
  bool tap(CGPoint point, long taps = 1, long touches = 1);

 private:
  long taps_ = 1;
  long touchesRequired_ = 1;
};
