#pragma once
// Recognizes a drag: Began at the first move, Changed on each further move, Ended on lifting.
// The translation is measured from where the drag started (resettable with setTranslation).
#include "platform/uikit/UIGestureRecognizer.h"

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // In the coordinates of `view` (null: the window's); as a vector, independent of the origin.
  CGPoint translationInView(const UIView* view) const;
  void setTranslation(CGPoint translation, const UIView* view);
  // Points per second of the last move (0 without one).
  CGPoint velocityInView(const UIView* view) const;

  // A drag through `points` (the attached view's coordinates), each step `stepSeconds` apart.
  void drag(const std::vector<CGPoint>& points, double stepSeconds = 1.0 / 60);

  // A live drag (window host), in the attached view's coordinates: the touch went down at `start`
  // (nothing is reported yet), moved `secondsSinceLastMove` after the previous position (Began at
  // the first move, then Changed), and lifted (Ended) or was taken away (Cancelled).
  void beginTouch(CGPoint start);
  void moveTouch(CGPoint point, double secondsSinceLastMove);
  void endTouch(bool cancelled = false);

 private:
  CGPoint start_;
  CGPoint last_;
  CGPoint velocity_;
  bool moving_ = false;
};
