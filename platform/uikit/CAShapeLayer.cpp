/*
 * Adds the shape layer's own animatable key paths in front of CALayer's and hands every other key
 * to the base class, so an animation of "opacity" or "position" still reaches a shape layer.
 */
#include "platform/uikit/CAShapeLayer.h"

std::optional<CAValue> CAShapeLayer::valueForKeyPath(const std::string& k) const {
  // An unset colour reads as clear, so a colour animation always has a model value to blend from.
  if (k == "fillColor") return fillColor_.value_or(UIColor::clearColor());
  if (k == "strokeColor") return strokeColor_.value_or(UIColor::clearColor());
  if (k == "lineWidth") return lineWidth_;
  if (k == "strokeStart") return strokeStart_;
  if (k == "strokeEnd") return strokeEnd_;
  return CALayer::valueForKeyPath(k);
}

bool CAShapeLayer::setValueForKeyPath(const std::string& k, const CAValue& v) {
  auto num = std::get_if<double>(&v);
  auto color = std::get_if<UIColor>(&v);
  // A known key given the wrong kind of value falls through to CALayer, which knows no such key
  // and returns false.
  if (k == "fillColor" && color) assign(fillColor_, std::optional<UIColor>(*color));
  else if (k == "strokeColor" && color) assign(strokeColor_, std::optional<UIColor>(*color));
  else if (k == "lineWidth" && num) assign(lineWidth_, *num);
  else if (k == "strokeStart" && num) assign(strokeStart_, *num);
  else if (k == "strokeEnd" && num) assign(strokeEnd_, *num);
  else return CALayer::setValueForKeyPath(k, v);
  return true;
}
