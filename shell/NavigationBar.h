#pragma once
// The navigation bar every navigation controller of the application is made with: opaque, no shadow
// line, coloured by the theme, and recoloured at every theme change for as long as it lives.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UINavigationBar.h"

class NavigationBar : public UINavigationBar {
 public:
  explicit NavigationBar(CGRect frame = CGRectMake(0, 0, 320, kHeight)) : UINavigationBar(frame) {}
  static std::shared_ptr<NavigationBar> create(CGRect frame = CGRectMake(0, 0, 320, kHeight));

  void commonInit();
  void themeDidChange();

 private:
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
