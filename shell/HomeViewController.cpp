#include "shell/HomeViewController.h"

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIToolbar.h"
#include "shell/SettingsViewController.h"

std::shared_ptr<HomeViewController> HomeViewController::create() {
  // FIXME: the themed bar classes join here once the bars land.
  auto home = std::make_shared<HomeViewController>(navigationBarClass<UINavigationBar>(), toolbarClass<UIToolbar>());
  home->reloadSettings();
  return home;
}

void HomeViewController::reloadSettings() {
  setViewControllers({SettingsViewController::create()}, false);
}
