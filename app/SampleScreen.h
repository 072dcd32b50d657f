#pragma once
// A screen built from the standard controls, shown until the application's own screens exist:
// a navigation bar, a grouped table of settings rows (switch, slider, stepper, segmented control,
// text field), a plain list of recordings with sections, a toolbar and buttons. On a tablet-wide
// window the list and the settings stand side by side in a split view.
//
// Main thread only.
#include <memory>

class UIViewController;

class SampleScreen {
 public:
  // The root controller for a window of `width` points.
  static std::shared_ptr<UIViewController> make(double width);
};
