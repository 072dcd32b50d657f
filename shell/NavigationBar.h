#pragma once
// The navigation bar every navigation controller of the application is made with: opaque, no shadow
// line, coloured by the theme, and recoloured at every theme change for as long as it lives.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"

class NavigationBar : public UINavigationBar {
 public:
  explicit NavigationBar(CGRect frame = CGRectMake(0, 0, 320, kHeight)) : UINavigationBar(frame) {}
  static std::shared_ptr<NavigationBar> create(CGRect frame = CGRectMake(0, 0, 320, kHeight));
  // What a navigation controller is made with to get this bar.
  static UINavigationController::NavigationBarClass barClass() {
    return [] { return std::shared_ptr<UINavigationBar>(create()); };
  }

  void commonInit();
  void themeDidChange();

 private:
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
