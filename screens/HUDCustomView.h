#pragma once
// A plain view whose intrinsic size is its own bounds, so that a progress overlay in custom-view
// mode sizes itself to the composition placed inside it.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIView.h"

class HUDCustomView : public UIView {
 public:
  explicit HUDCustomView(CGRect frame = CGRectZero) : UIView(frame) {}
  static std::shared_ptr<HUDCustomView> create(CGRect frame) { return std::make_shared<HUDCustomView>(frame); }
  CGSize intrinsicContentSize() const override { return bounds().size; }
};
