#pragma once
#include "platform/uikit/UIColor.h"

class TooltipButton;

// Told by a TooltipButton when its tint colour changed.
class TooltipButtonDelegate {
 public:
  virtual ~TooltipButtonDelegate() = default;
  virtual void tintColorDidChange(TooltipButton& /*button*/, const UIColor& /*tintColor*/) {}
};
