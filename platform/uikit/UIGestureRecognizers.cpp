// The concrete recognizers: tap, long press and pan.
#include <cmath>

#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"

bool UITapGestureRecognizer::tap(CGPoint point, long taps, long touches) {
  // Both counts must match exactly: a double tap offered to a single-tap recognizer is refused and
  // returns false.
  if (!view() || !isEnabled() || taps != taps_ || touches != touchesRequired_) return false;
  handle(UIGestureRecognizerState::Ended, point);
  return true;
}

bool UILongPressGestureRecognizer::press(CGPoint point, double duration) {
  // The 1e-9 slack lets a duration equal to the minimum pass even when rounding makes it a hair
  // short, for example 0.49999999999 against 0.5.
  if (!view() || !isEnabled() || duration + 1e-9 < minimumPressDuration_) return false;
  // A long press is reported as Began immediately followed by Ended, both at the same point.
  handle(UIGestureRecognizerState::Began, point);
  handle(UIGestureRecognizerState::Ended, point);
  return true;
}

namespace {
// Converts both ends of the vector and subtracts, so the offset between the coordinate systems
// cancels. For example, with `from` at (100, 50) in `to`, the vector (10, 0) maps to a = (100, 50)
// and b = (110, 50), giving (10, 0).
CGPoint vectorIn(const UIView* from, const UIView* to, CGPoint v) {
  if (!from) return v;
  CGPoint a = from->convertPointToView(CGPointZero, to);
  CGPoint b = from->convertPointToView(v, to);
  return {b.x - a.x, b.y - a.y};
}

// A vector of the window's coordinates in `to`'s.
CGPoint vectorFromWindow(const UIView* to, CGPoint v) {
  if (!to) return v;
  CGPoint a = to->convertPointFromView(CGPointZero, nullptr);
  CGPoint b = to->convertPointFromView(v, nullptr);
  return {b.x - a.x, b.y - a.y};
}

CGPoint inWindow(const UIView* view, CGPoint p) { return view ? view->convertPointToView(p, nullptr) : p; }
}  // namespace

// The drag is kept in the window's coordinates: the attached view may move with the drag (a
// dragged thumb), and the pointer's way is measured against what stays put.
CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
  return vectorFromWindow(view, {last_.x - start_.x, last_.y - start_.y});
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
  // Store the start so that last − start equals the translation.
  CGPoint w = view ? vectorIn(view, nullptr, translation) : translation;
  // For example, setTranslation(CGPointZero, view) makes start equal last, so later translations
  // are measured from the current pointer position.
  start_ = {last_.x - w.x, last_.y - w.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
  return vectorFromWindow(view, velocity_);
}

void UIPanGestureRecognizer::drag(const std::vector<CGPoint>& points, double stepSeconds) {
  // A drag needs at least a start point and one move, since only moves produce Began and Changed.
  if (!view() || !isEnabled() || points.size() < 2) return;
  beginTouch(points.front());
  for (size_t i = 1; i < points.size(); ++i) moveTouch(points[i], stepSeconds);
  endTouch();
}

void UIPanGestureRecognizer::beginTouch(CGPoint start) {
  start_ = last_ = inWindow(view(), start);
  velocity_ = CGPointZero;
  moving_ = false;
}

void UIPanGestureRecognizer::moveTouch(CGPoint point, double secondsSinceLastMove) {
  if (!view() || !isEnabled()) return;
  CGPoint w = inWindow(view(), point);
  // A step of zero or negative seconds keeps the previous velocity rather than dividing by zero.
  // For example, 30 points in 0.1 s gives 300 points per second.
  if (secondsSinceLastMove > 0)
    velocity_ = {(w.x - last_.x) / secondsSinceLastMove, (w.y - last_.y) / secondsSinceLastMove};
  last_ = w;
  // The first move reports Began and later ones report Changed. The actions get the point in the
  // view's own coordinates, while last_ stays in the window's.
  handle(moving_ ? UIGestureRecognizerState::Changed : UIGestureRecognizerState::Began, point);
  moving_ = true;
}

void UIPanGestureRecognizer::endTouch(bool cancelled) {
  // A touch that never moved reports nothing, so a plain tap does not end a pan.
  if (!moving_) return;
  moving_ = false;
  // last_ is converted back through the view's current position, which may have moved during the
  // drag.
  handle(cancelled ? UIGestureRecognizerState::Cancelled : UIGestureRecognizerState::Ended,
         view() ? view()->convertPointFromView(last_, nullptr) : last_);
}
