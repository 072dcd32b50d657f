#pragma once
// A thin separator filled with its tint colour; its frame decides the thickness.
//
// Main thread only.
#include "platform/uikit/UIView.h"

class LineView : public UIView {
 public:
  explicit LineView(CGRect frame = CGRectZero) : UIView(frame) {}
  void tintColorDidChange() override { setNeedsDisplay(); }
  void drawRect(CGRect rect) override;
};
