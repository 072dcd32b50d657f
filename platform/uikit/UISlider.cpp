#include "platform/uikit/UISlider.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIScreen.h"

namespace {
// The image for `state`, else the normal state's; null when neither is set. Geometry asks for it
// at every value a player sets: no reference is taken.
const UIImage* stateImageOf(const std::map<unsigned, std::shared_ptr<UIImage>>& m, unsigned state) {
  if (auto it = m.find(state); it != m.end()) return it->second.get();
  if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second.get();
  return nullptr;
}
std::shared_ptr<UIImage> stateImage(const std::map<unsigned, std::shared_ptr<UIImage>>& m, unsigned state) {
  if (auto it = m.find(state); it != m.end()) return it->second;
  if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
  return nullptr;
}
void putStateImage(std::map<unsigned, std::shared_ptr<UIImage>>& m, std::shared_ptr<UIImage> image, unsigned state) {
  if (image)
    m[state] = std::move(image);
  else
    m.erase(state);
}
}  // namespace

UISlider::UISlider(CGRect frame) : UIControl(frame) { setOpaque(false); }

void UISlider::setValue(float value) {
  float v = std::clamp(value, minimumValue_, maximumValue_);
  if (v == value_) return;
  // A value that leaves the thumb on the same pixel draws the same picture (a player sets its
  // position a hundred times a second): it is kept, and the slider is redrawn at the next change
  // the screen can show. The ends are always drawn.
  const CGFloat scale = UIScreen::mainScreen().scale();
  const CGRect track = trackRectForBounds(bounds());
  const CGRect before = thumbRectForBounds(bounds(), track, drawnValue_);
  const CGRect after = thumbRectForBounds(bounds(), track, v);
  value_ = v;
  if (std::lround(before.origin.x * scale) == std::lround(after.origin.x * scale) && v != minimumValue_ &&
      v != maximumValue_)
    return;
  drawnValue_ = v;
  // Subclasses place subviews by the thumb; each of those reports its own move.
  setNeedsLayoutKeepingLook();
  // Only the thumb's old and new places and the track between them look different (frames drawn
  // while the thumb stood within a pixel of `before` showed it there, inside the same reach). The
  // whole height is taken: the track's pieces are clipped in a band around it.
  const CGRect b = bounds();
  const CGFloat x0 = std::min(before.origin.x, after.origin.x) - kThumbReach;
  const CGFloat x1 = std::max(CGRectGetMaxX(before), CGRectGetMaxX(after)) + kThumbReach;
  const CGFloat y0 = std::min({b.origin.y, before.origin.y, after.origin.y}) - kThumbReach;
  const CGFloat y1 = std::max({CGRectGetMaxY(b), CGRectGetMaxY(before), CGRectGetMaxY(after)}) + kThumbReach;
  setNeedsDisplayInRect({{x0, y0}, {x1 - x0, y1 - y0}});
}

void UISlider::setValue(float value, bool) { setValue(value); }

void UISlider::setMinimumValue(float v) {
  if (v == minimumValue_) return;  // a player sets its range a hundred times a second
  minimumValue_ = v;
  if (maximumValue_ < v) maximumValue_ = v;
  rangeChanged();
}

void UISlider::setMaximumValue(float v) {
  if (v == maximumValue_) return;
  maximumValue_ = v;
  if (minimumValue_ > v) minimumValue_ = v;
  rangeChanged();
}

// The thumb stands for the value within the range: another range moves it even when the value
// stays, so the slider is drawn again.
void UISlider::rangeChanged() {
  value_ = std::clamp(value_, minimumValue_, maximumValue_);
  drawnValue_ = value_;
  setNeedsLayout();
  setNeedsDisplay();
}

void UISlider::setMinimumValueImage(std::shared_ptr<UIImage> image) {
  minimumValueImage_ = std::move(image);
  invalidateIntrinsicContentSize();
}

void UISlider::setMaximumValueImage(std::shared_ptr<UIImage> image) {
  maximumValueImage_ = std::move(image);
  invalidateIntrinsicContentSize();
}

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, unsigned state) {
  putStateImage(thumbImages_, std::move(image), state);
  invalidateIntrinsicContentSize();
}
std::shared_ptr<UIImage> UISlider::thumbImageForState(unsigned state) const { return stateImage(thumbImages_, state); }
void UISlider::setMinimumTrackImage(std::shared_ptr<UIImage> image, unsigned state) {
  putStateImage(minTrackImages_, std::move(image), state);
  setNeedsDisplay();
}
std::shared_ptr<UIImage> UISlider::minimumTrackImageForState(unsigned state) const {
  return stateImage(minTrackImages_, state);
}
void UISlider::setMaximumTrackImage(std::shared_ptr<UIImage> image, unsigned state) {
  putStateImage(maxTrackImages_, std::move(image), state);
  setNeedsDisplay();
}
std::shared_ptr<UIImage> UISlider::maximumTrackImageForState(unsigned state) const {
  return stateImage(maxTrackImages_, state);
}

void UISlider::setMinimumTrackTintColor(std::optional<UIColor> c) {
  minimumTrackTintColor_ = std::move(c);
  setNeedsDisplay();
}
void UISlider::setMaximumTrackTintColor(std::optional<UIColor> c) {
  maximumTrackTintColor_ = std::move(c);
  setNeedsDisplay();
}
void UISlider::setThumbTintColor(std::optional<UIColor> c) {
  thumbTintColor_ = std::move(c);
  setNeedsDisplay();
}

CGSize UISlider::thumbSize() const {
  if (const UIImage* img = stateImageOf(thumbImages_, state())) return img->size();
  return {28, 28};
}

CGRect UISlider::minimumValueImageRectForBounds(CGRect bounds) const {
  if (!minimumValueImage_) return {{bounds.origin.x, CGRectGetMidY(bounds)}, {0, 0}};
  CGSize s = minimumValueImage_->size();
  return {{bounds.origin.x, CGRectGetMidY(bounds) - s.height / 2}, s};
}

CGRect UISlider::maximumValueImageRectForBounds(CGRect bounds) const {
  if (!maximumValueImage_) return {{CGRectGetMaxX(bounds), CGRectGetMidY(bounds)}, {0, 0}};
  CGSize s = maximumValueImage_->size();
  return {{CGRectGetMaxX(bounds) - s.width, CGRectGetMidY(bounds) - s.height / 2}, s};
}

CGRect UISlider::trackRectForBounds(CGRect bounds) const {
  CGRect minR = minimumValueImageRectForBounds(bounds), maxR = maximumValueImageRectForBounds(bounds);
  CGFloat x0 = minimumValueImage_ ? CGRectGetMaxX(minR) + 4 : bounds.origin.x;
  CGFloat x1 = maximumValueImage_ ? maxR.origin.x - 4 : CGRectGetMaxX(bounds);
  CGFloat h = 2;
  if (const UIImage* img = stateImageOf(minTrackImages_, state())) h = img->size().height;
  return {{x0, CGRectGetMidY(bounds) - h / 2}, {std::max(0.0, x1 - x0), h}};
}

CGRect UISlider::thumbRectForBounds(CGRect, CGRect trackRect, float value) const {
  CGSize t = thumbSize();
  double range = static_cast<double>(maximumValue_) - minimumValue_;
  double f = range > 0 ? (static_cast<double>(value) - minimumValue_) / range : 0;
  f = std::clamp(f, 0.0, 1.0);
  CGFloat travel = std::max(0.0, trackRect.size.width - t.width);
  CGFloat cx = trackRect.origin.x + t.width / 2 + f * travel;
  return {{cx - t.width / 2, CGRectGetMidY(trackRect) - t.height / 2}, t};
}

float UISlider::valueForX(CGFloat x) const {
  CGRect track = trackRectForBounds(bounds());
  CGSize t = thumbSize();
  CGFloat travel = track.size.width - t.width;
  if (travel <= 0) return minimumValue_;
  double f = std::clamp((x - track.origin.x - t.width / 2) / travel, 0.0, 1.0);
  return static_cast<float>(minimumValue_ + f * (static_cast<double>(maximumValue_) - minimumValue_));
}

CGSize UISlider::intrinsicContentSize() const {
  CGFloat h = thumbSize().height;
  if (minimumValueImage_) h = std::max(h, minimumValueImage_->size().height);
  if (maximumValueImage_) h = std::max(h, maximumValueImage_->size().height);
  return {UIViewNoIntrinsicMetric, h};
}

void UISlider::moveTo(CGPoint p) {
  if (!draggingThumb_) return;
  float before = value_;
  setValue(valueForX(p.x));
  if (value_ == before) return;
  changedWhileTracking_ = true;
  if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
}

bool UISlider::beginTrackingWithTouch(const UITouch& touch, UIEvent*) {
  changedWhileTracking_ = false;
  CGPoint p = touch.locationInView(this);
  CGRect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
  draggingThumb_ = CGRectContainsPoint(CGRectInset(thumb, -10, -10), p);
  moveTo(p);
  return true;
}

bool UISlider::continueTrackingWithTouch(const UITouch& touch, UIEvent*) {
  moveTo(touch.locationInView(this));
  return true;
}

void UISlider::endTrackingWithTouch(const UITouch* touch, UIEvent*) {
  if (touch) moveTo(touch->locationInView(this));
  if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged);
  changedWhileTracking_ = false;
  draggingThumb_ = false;
}

void UISlider::cancelTrackingWithEvent(UIEvent*) {
  if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged);
  changedWhileTracking_ = false;
  draggingThumb_ = false;
}
