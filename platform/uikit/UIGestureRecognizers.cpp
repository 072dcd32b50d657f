// The concrete recognizers: tap, long press and pan.
#include <cmath>

#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIView.h"

bool UITapGestureRecognizer::tap(CGPoint point, long taps, long touches) {
  if (!view() || !isEnabled() || taps != taps_ || touches != touchesRequired_) return false;
  handle(UIGestureRecognizerState::Ended, point);
  return true;
}

bool UILongPressGestureRecognizer::press(CGPoint point, double duration) {
  if (!view() || !isEnabled() || duration + 1e-9 < minimumPressDuration_) return false;
  handle(UIGestureRecognizerState::Began, point);
  handle(UIGestureRecognizerState::Ended, point);
  return true;
}

namespace {
CGPoint vectorIn(const UIView* from, const UIView* to, CGPoint v) {
  if (!from) return v;
  CGPoint a = from->convertPointToView(CGPointZero, to);
  CGPoint b = from->convertPointToView(v, to);
  return {b.x - a.x, b.y - a.y};
}
}  // namespace

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
  return vectorIn(this->view(), view, {last_.x - start_.x, last_.y - start_.y});
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
  // Store the start so that last − start equals the translation in the attached view.
  CGPoint inOwn = view && this->view() ? vectorIn(view, this->view(), translation) : translation;
  start_ = {last_.x - inOwn.x, last_.y - inOwn.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
  return vectorIn(this->view(), view, velocity_);
}

void UIPanGestureRecognizer::drag(const std::vector<CGPoint>& points, double stepSeconds) {
  if (!view() || !isEnabled() || points.size() < 2) return;
  beginTouch(points.front());
  for (size_t i = 1; i < points.size(); ++i) moveTouch(points[i], stepSeconds);
  endTouch();
}

void UIPanGestureRecognizer::beginTouch(CGPoint start) {
  start_ = last_ = start;
  velocity_ = CGPointZero;
  moving_ = false;
}

void UIPanGestureRecognizer::moveTouch(CGPoint point, double secondsSinceLastMove) {
  if (!view() || !isEnabled()) return;
  if (secondsSinceLastMove > 0)
    velocity_ = {(point.x - last_.x) / secondsSinceLastMove, (point.y - last_.y) / secondsSinceLastMove};
  last_ = point;
  handle(moving_ ? UIGestureRecognizerState::Changed : UIGestureRecognizerState::Began, point);
  moving_ = true;
}

void UIPanGestureRecognizer::endTouch(bool cancelled) {
  if (!moving_) return;
  moving_ = false;
  handle(cancelled ? UIGestureRecognizerState::Cancelled : UIGestureRecognizerState::Ended, last_);
}
