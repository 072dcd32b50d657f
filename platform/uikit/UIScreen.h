#pragma once
// The display: its bounds in points and its scale (pixels per point). Settable, so tests and the
// window host can describe the screen they run on.
//
// Main thread only.
#include "platform/uikit/CGGeometry.h"

class UIScreen {
 public:
  static UIScreen& mainScreen();

  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds) { bounds_ = bounds; }
  CGFloat scale() const { return scale_; }
  void setScale(CGFloat scale) { scale_ = scale > 0 ? scale : 1; }
  CGFloat brightness() const { return brightness_; }
  void setBrightness(CGFloat b) { brightness_ = b; }

  // A phone-sized portrait screen at scale 2.
  void resetForTesting();

 private:
  UIScreen() = default;
  CGRect bounds_{{0, 0}, {375, 667}};
  CGFloat scale_ = 2;
  CGFloat brightness_ = 0.5;
};
