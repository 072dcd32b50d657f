#pragma once
// The toolbar every navigation controller of the application is made with: opaque, light, tinted by
// the theme of its creation (it does not follow later theme changes).
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIToolbar.h"

class Toolbar : public UIToolbar {
 public:
  explicit Toolbar(CGRect frame = CGRectMake(0, 0, 320, kHeight)) : UIToolbar(frame) {}
  static std::shared_ptr<Toolbar> create(CGRect frame = CGRectMake(0, 0, 320, kHeight));
  // What a navigation controller is made with to get this toolbar.
  static UINavigationController::ToolbarClass barClass() {
    return [] { return std::shared_ptr<UIToolbar>(create()); };
  }

  void commonInit();
  // Removes the line above the bar (the recording and playback panels).
  void hideShadow();
};
