/*
 * Adds foreground colour and font size as animatable key paths; any other key, or a value of the
 * wrong type, goes to CALayer, which answers nullopt or false for keys it lacks.
 */
#include "platform/uikit/CATextLayer.h"

std::optional<CAValue> CATextLayer::valueForKeyPath(const std::string& k) const {
  if (k == "foregroundColor") return foregroundColor_;
  if (k == "fontSize") return fontSize_;
  return CALayer::valueForKeyPath(k);
}

bool CATextLayer::setValueForKeyPath(const std::string& k, const CAValue& v) {
  if (k == "foregroundColor" && std::holds_alternative<UIColor>(v)) assign(foregroundColor_, std::get<UIColor>(v));
  else if (k == "fontSize" && std::holds_alternative<double>(v)) assign(fontSize_, std::get<double>(v));
  else return CALayer::setValueForKeyPath(k, v);
  return true;
}
