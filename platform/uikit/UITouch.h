#pragma once
// One finger on the screen, as the window host or the test driver reports it to a control: the
// view it started in and its location there (current and previous).
#include "platform/uikit/CGGeometry.h"

class UIView;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class UITouch {
 public:
  UITouch(UIView* view, CGPoint location, CGPoint previous, UITouchPhase phase, int tapCount = 1)
      : view_(view), location_(location), previous_(previous), phase_(phase), tapCount_(tapCount) {}

  // The view the touch started in (it outlives the touch, which lives for one call).
  UIView* view() const { return view_; }
  // In `view`'s coordinates; null: the window's.
  CGPoint locationInView(const UIView* view) const;
  CGPoint previousLocationInView(const UIView* view) const;
  UITouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }

 private:
  UIView* view_;
  CGPoint location_;  // in view_'s coordinates
  CGPoint previous_;
  UITouchPhase phase_;
  int tapCount_;
};

// The event a touch belongs to; carries nothing the controls read.
class UIEvent {};
