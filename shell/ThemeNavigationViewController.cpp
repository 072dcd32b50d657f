/*
 * Builds the themed navigation stack for the first-run theme chooser.
 */
#include "shell/ThemeNavigationViewController.h"

#include "library/Settings.h"
#include "shell/NavigationBar.h"
#include "shell/SettingsDetailViewController.h"
#include "shell/Toolbar.h"

// The base controller takes factories, so its bars are the application's NavigationBar and
// Toolbar.
ThemeNavigationViewController::ThemeNavigationViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<ThemeNavigationViewController> ThemeNavigationViewController::create() {
  auto nav = std::make_shared<ThemeNavigationViewController>();
  auto list = SettingsDetailViewController::create();
  list->setSettingItem(Settings::shared().themeItem());
  // Pushed without animation, as the stack's root before anything is shown.
  nav->pushViewController(list, false);
  return nav;
}
