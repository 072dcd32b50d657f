#pragma once
// The image view of one marker or split marker on the marker slider: it can become first responder,
// which the marker's edit menu needs.
//
// Main thread only.
#include "platform/uikit/UIImageView.h"

class MarkerImageView : public UIImageView {
 public:
  using UIImageView::UIImageView;
  bool canBecomeFirstResponder() const override { return true; }
};
