/*
 * Builds the primary navigation stack with the application's bar classes and fills it with one
 * freshly made settings list.
 */
#include "shell/HomeViewController.h"

#include "shell/NavigationBar.h"
#include "shell/SettingsViewController.h"
#include "shell/Toolbar.h"

std::shared_ptr<HomeViewController> HomeViewController::create() {
  auto home = std::make_shared<HomeViewController>(NavigationBar::barClass(), Toolbar::barClass());
  // Filled at once, so the stack is never empty after create.
  home->reloadSettings();
  return home;
}

void HomeViewController::reloadSettings() {
  setViewControllers({SettingsViewController::create()}, false);
}
