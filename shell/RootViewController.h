#pragma once
// The window's root once the library is loaded: a split view with the settings list beside the
// main container on a wide window (768 points or more), only the main container on a narrow one.
// Crossing 768 points collapses or expands it: collapsed, the library home shows its settings
// button; expanded, the primary column gets a fresh settings list.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UISplitViewController.h"

class HomeViewController;
class MainViewController;

class RootViewController : public UISplitViewController, public UISplitViewControllerDelegate {
 public:
  using ControllerPtr = UIViewController::ControllerPtr;
  static std::shared_ptr<RootViewController> create();

  void themeDidChange();
  unsigned supportedInterfaceOrientations() const override;
  bool prefersStatusBarHidden() const override { return false; }
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

  std::optional<unsigned> splitViewControllerSupportedInterfaceOrientations(UISplitViewController& split) override;
  ControllerPtr primaryViewControllerForCollapsingSplitViewController(UISplitViewController& split) override;
  ControllerPtr primaryViewControllerForExpandingSplitViewController(UISplitViewController& split) override;
  ControllerPtr separateSecondaryViewControllerFromPrimaryViewController(UISplitViewController& split,
                                                                         const ControllerPtr& primary) override;

  std::shared_ptr<MainViewController> mainViewController() const { return mainViewController_; }

 private:
  void init();

  std::weak_ptr<HomeViewController> homeViewController_;
  std::shared_ptr<MainViewController> mainViewController_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
