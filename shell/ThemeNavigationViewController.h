#pragma once
// The navigation of the first-run theme chooser: the themed bars over the theme choice list (which
// reports to no delegate).
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"

class ThemeNavigationViewController : public UINavigationController {
 public:
  ThemeNavigationViewController();
  static std::shared_ptr<ThemeNavigationViewController> create();
};
