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
  void setPath(CGPathRef p) { path_ = std::move(p); DisplayInvalidation::invalidate(); }
  // Null: no fill (the default fill is opaque black).
  const std::optional<UIColor>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<UIColor> c) { fillColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<UIColor> c) { strokeColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; DisplayInvalidation::invalidate(); }
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(const std::string& r) { fillRule_ = r; DisplayInvalidation::invalidate(); }
  CGFloat strokeStart() const { return strokeStart_; }
  void setStrokeStart(CGFloat s) { strokeStart_ = s; DisplayInvalidation::invalidate(); }
  CGFloat strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(CGFloat e) { strokeEnd_ = e; DisplayInvalidation::invalidate(); }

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
