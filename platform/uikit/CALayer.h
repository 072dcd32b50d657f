#pragma once
// The drawing attributes a view keeps beyond its frame and colours: rounded corners, a border,
// masking and a shadow. Owned by its view (UIView::layer()); the drawing layer reads it.
#include <optional>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIColor.h"

class CALayer {
 public:
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat r) { cornerRadius_ = r; DisplayInvalidation::invalidate(); }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { borderWidth_ = w; DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<UIColor> c) { borderColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<UIColor> c) { shadowColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { shadowOpacity_ = o; DisplayInvalidation::invalidate(); }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s) { shadowOffset_ = s; DisplayInvalidation::invalidate(); }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat r) { shadowRadius_ = r; DisplayInvalidation::invalidate(); }

 private:
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::optional<UIColor> borderColor_ = UIColor::blackColor();
  bool masksToBounds_ = false;
  std::optional<UIColor> shadowColor_ = UIColor::blackColor();
  float shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
};
