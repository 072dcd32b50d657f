#pragma once
// A layer that draws a path: filled (non-zero or even-odd) and stroked, the stroke optionally
// only between strokeStart and strokeEnd. Colours and strokeEnd are animatable.
//
// Main thread only.
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGPath.h"

inline const std::string kCAFillRuleNonZero = "non-zero";
inline const std::string kCAFillRuleEvenOdd = "even-odd";

class CAShapeLayer : public CALayer {
 public:
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }

  const CGPathRef& path() const { return path_; }
  void setPath(CGPathRef p) { assign(path_, std::move(p)); }
  // Null: no fill (the default fill is opaque black).
  const std::optional<UIColor>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<UIColor> c) { assign(fillColor_, std::move(c)); }
  const std::optional<UIColor>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<UIColor> c) { assign(strokeColor_, std::move(c)); }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { assign(lineWidth_, w); }
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(const std::string& r) { assign(fillRule_, r); }
  CGFloat strokeStart() const { return strokeStart_; }
  void setStrokeStart(CGFloat s) { assign(strokeStart_, s); }
  CGFloat strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(CGFloat e) { assign(strokeEnd_, e); }

  std::optional<CAValue> valueForKeyPath(const std::string& keyPath) const override;
  bool setValueForKeyPath(const std::string& keyPath, const CAValue& value) override;
  std::shared_ptr<CALayer> clone() const override { return std::make_shared<CAShapeLayer>(*this); }

 private:
  CGPathRef path_;
  std::optional<UIColor> fillColor_ = UIColor::blackColor();
  std::optional<UIColor> strokeColor_;
  CGFloat lineWidth_ = 1;
  std::string fillRule_ = kCAFillRuleNonZero;
  CGFloat strokeStart_ = 0, strokeEnd_ = 1;
};
