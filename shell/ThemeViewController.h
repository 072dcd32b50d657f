#pragma once
// The first-run theme chooser: the theme choice list above a toolbar with one centred Done. A theme
// picked here applies at once; Done closes the chooser and records that it was shown.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIViewController.h"
#include "shell/ThemeNavigationViewController.h"
#include "shell/Toolbar.h"

class UIBarButtonItem;

class ThemeViewController : public UIViewController {
 public:
  static std::shared_ptr<ThemeViewController> create();

  const std::shared_ptr<ThemeNavigationViewController>& themeNavigationViewController() const {
    return themeNavigationViewController_;
  }
  const std::shared_ptr<Toolbar>& toolBar() const { return toolBar_; }

  void viewDidLoad() override;
  void themeDidChange();
  void doneAction();
  bool prefersStatusBarHidden() const { return false; }

 private:
  void layoutThemeNavigationView();
  void layoutToolBar();
  static std::shared_ptr<UIBarButtonItem> createFlexibleBarButtonItem();

  std::shared_ptr<ThemeNavigationViewController> themeNavigationViewController_;
  std::shared_ptr<Toolbar> toolBar_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
