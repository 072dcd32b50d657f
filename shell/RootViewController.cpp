/*
 * Assembles the window's split view. create builds the controller and then calls init, which
 * cannot run in the constructor because it needs shared_from_this. The split view is its own
 * delegate. The main container comes from ControllerFactory and is owned here; the home list is
 * held only weakly and is fetched from the factory again on every expansion. Collapsing and
 * expanding toggle the group list's settings button through the factory, and a theme notification
 * repaints the background.
 */
#include "shell/RootViewController.h"

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "browser/GroupViewController.h"
#include "shell/HomeViewController.h"
#include "shell/MainViewController.h"

std::shared_ptr<RootViewController> RootViewController::create() {
  auto root = std::make_shared<RootViewController>();
  // shared_from_this only works once a shared_ptr owns the object, so init must follow
  // make_shared.
  root->init();
  return root;
}

void RootViewController::init() {
  auto self = std::static_pointer_cast<RootViewController>(shared_from_this());
  setDelegate(std::static_pointer_cast<UISplitViewControllerDelegate>(self));
  mainViewController_ = ControllerFactory::mainViewController();
  // With two columns the settings list sits beside the main container, so the group list hides its
  // own settings button.
  if (Helper::shared().isPad()) {
    auto home = ControllerFactory::homeViewController();
    homeViewController_ = home;
    ControllerFactory::groupViewController()->setSettingHidden(true);
    setViewControllers({home, mainViewController_});
  } else {
    setViewControllers({mainViewController_});
  }
  setPreferredDisplayMode(UISplitViewControllerDisplayMode::Automatic);
  // Using the same width for both minimum and maximum pins the primary column: 414 points on a Pad
  // Pro, otherwise 320.
  const CGFloat width = Helper::shared().isPadPro() ? 414 : 320;
  setMinimumPrimaryColumnWidth(width);
  setMaximumPrimaryColumnWidth(width);
  // Captured weakly, so the observer's block does not keep the root alive.
  std::weak_ptr<RootViewController> weak = self;
  themeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange", [weak](auto&) {
    if (auto root = weak.lock()) root->themeDidChange();
  });
  // Applies the current theme at once, because the notification fires only when the theme changes.
  themeDidChange();
}

void RootViewController::themeDidChange() { view()->setBackgroundColor(UIAppearance::shared().barBackgroundColor()); }

unsigned RootViewController::supportedInterfaceOrientations() const {
  return UIAppearance::shared().supportedInterfaceOrientations();
}

std::optional<unsigned> RootViewController::splitViewControllerSupportedInterfaceOrientations(UISplitViewController&) {
  return UIAppearance::shared().supportedInterfaceOrientations();
}

RootViewController::ControllerPtr RootViewController::primaryViewControllerForCollapsingSplitViewController(
    UISplitViewController&) {
  // Collapsed, only the main container shows, so the group list shows its settings button again.
  ControllerFactory::groupViewController()->setSettingHidden(false);
  return mainViewController_;
}

RootViewController::ControllerPtr RootViewController::primaryViewControllerForExpandingSplitViewController(
    UISplitViewController&) {
  // Each expansion takes a fresh home from the factory, re-points the weak member at it and
  // reloads its settings before it is returned.
  ControllerFactory::groupViewController()->setSettingHidden(true);
  auto home = ControllerFactory::homeViewController();
  homeViewController_ = home;
  home->reloadSettings();
  return home;
}

RootViewController::ControllerPtr RootViewController::separateSecondaryViewControllerFromPrimaryViewController(
    UISplitViewController&, const ControllerPtr&) {
  // The secondary is always the main container, whatever the primary was.
  return mainViewController_;
}
