#pragma once
// A horizontal slider: a value between a minimum and a maximum, picked by dragging a thumb along a
// track, with optional images at both ends. Subclasses may override the rectangle calls (the
// layout of ends, track and thumb) and the tracking calls.
//
// Dragging: a touch that starts on the thumb (its rectangle grown by 10 points) moves the value to
// the touch's x position; ValueChanged is sent on every change when continuous, else once at the
// end. A touch elsewhere is still tracked (the tracking calls run) but moves nothing.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

class UISlider : public UIControl {
 public:
  explicit UISlider(CGRect frame = CGRectZero);
  static std::shared_ptr<UISlider> create(CGRect frame = CGRectZero) { return std::make_shared<UISlider>(frame); }

  float value() const { return value_; }
  // Clamped to the range; sends no event.
  virtual void setValue(float value);
  virtual void setValue(float value, bool animated);
  float minimumValue() const { return minimumValue_; }
  // The other bound and the value follow so that min <= value <= max holds.
  virtual void setMinimumValue(float v);
  float maximumValue() const { return maximumValue_; }
  virtual void setMaximumValue(float v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }

  const std::shared_ptr<UIImage>& minimumValueImage() const { return minimumValueImage_; }
  void setMinimumValueImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& maximumValueImage() const { return maximumValueImage_; }
  void setMaximumValueImage(std::shared_ptr<UIImage> image);

  void setThumbImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> thumbImageForState(unsigned state) const;
  std::shared_ptr<UIImage> currentThumbImage() const { return thumbImageForState(state()); }
  void setMinimumTrackImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> minimumTrackImageForState(unsigned state) const;
  void setMaximumTrackImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> maximumTrackImageForState(unsigned state) const;

  const std::optional<UIColor>& minimumTrackTintColor() const { return minimumTrackTintColor_; }
  virtual void setMinimumTrackTintColor(std::optional<UIColor> c);
  const std::optional<UIColor>& maximumTrackTintColor() const { return maximumTrackTintColor_; }
  virtual void setMaximumTrackTintColor(std::optional<UIColor> c);
  const std::optional<UIColor>& thumbTintColor() const { return thumbTintColor_; }
  virtual void setThumbTintColor(std::optional<UIColor> c);

  // --- Geometry (override points) ---
  // The end images sit at the two ends, vertically centred, at their own size.
  virtual CGRect minimumValueImageRectForBounds(CGRect bounds) const;
  virtual CGRect maximumValueImageRectForBounds(CGRect bounds) const;
  // Between the end images (with a 4-point gap), 2 points high (the track image's height when
  // set), vertically centred.
  virtual CGRect trackRectForBounds(CGRect bounds) const;
  // The thumb (its image's size, else 28 × 28) centred vertically on the track; its centre runs
  // from track.minX + w/2 to track.maxX − w/2 as the value runs from minimum to maximum.
  virtual CGRect thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const;
  // The value whose thumb centre is at x (clamped).
  float valueForX(CGFloat x) const;

  CGSize intrinsicContentSize() const override;

  bool beginTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  bool continueTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;
  void cancelTrackingWithEvent(UIEvent* event) override;

 private:
  // How far the thumb's look (the drawn knob's shadow) reaches past its rectangle, in points.
  static constexpr CGFloat kThumbReach = 14;
  CGSize thumbSize() const;
  void moveTo(CGPoint p);
  void rangeChanged();
  float value_ = 0;
  float drawnValue_ = 0;  // the value the slider was last redrawn for
  float minimumValue_ = 0;
  float maximumValue_ = 1;
  bool continuous_ = true;
  bool changedWhileTracking_ = false;
  bool draggingThumb_ = false;
  std::shared_ptr<UIImage> minimumValueImage_, maximumValueImage_;
  std::map<unsigned, std::shared_ptr<UIImage>> thumbImages_, minTrackImages_, maxTrackImages_;
  std::optional<UIColor> minimumTrackTintColor_, maximumTrackTintColor_, thumbTintColor_;
};
