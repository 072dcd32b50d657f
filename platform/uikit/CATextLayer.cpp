#include "platform/uikit/CATextLayer.h"

std::optional<CAValue> CATextLayer::valueForKeyPath(const std::string& k) const {
  if (k == "foregroundColor") return foregroundColor_;
  if (k == "fontSize") return fontSize_;
  return CALayer::valueForKeyPath(k);
}

bool CATextLayer::setValueForKeyPath(const std::string& k, const CAValue& v) {
  if (k == "foregroundColor" && std::holds_alternative<UIColor>(v)) foregroundColor_ = std::get<UIColor>(v);
  else if (k == "fontSize" && std::holds_alternative<double>(v)) fontSize_ = std::get<double>(v);
  else return CALayer::setValueForKeyPath(k, v);
  DisplayInvalidation::invalidate();
  return true;
}
