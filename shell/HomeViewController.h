#pragma once
// The primary column's navigation stack on a wide window: one settings list.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"

class HomeViewController : public UINavigationController {
 public:
  using UINavigationController::UINavigationController;
  static std::shared_ptr<HomeViewController> create();
  // Replaces the whole stack with one new settings list.
  void reloadSettings();
};
