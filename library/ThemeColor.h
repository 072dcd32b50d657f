#pragma once
// The colours of one theme: the bar background and the tint of controls and accents.
#include "platform/uikit/UIColor.h"

class ThemeColor {
 public:
  ThemeColor(UIColor barColor, UIColor tintColor) : barColor_(barColor), tintColor_(tintColor) {}
  UIColor barColor() const { return barColor_; }
  UIColor tintColor() const { return tintColor_; }
  void setBarColor(UIColor c) { barColor_ = c; }
  void setTintColor(UIColor c) { tintColor_ = c; }

 private:
  UIColor barColor_;
  UIColor tintColor_;
};
