#pragma once
// A stack of screens with a navigation bar on top and an optional toolbar at the bottom that shows
// the top screen's toolbar items. Push, pop and replacement end at once: the leaving and arriving
// screens get their appearance calls (when the stack is on screen) and the delegate is told
// willShow/didShow before the call returns.
//
// The bar and toolbar classes are factories given at creation (the application's themed bars).
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIViewController.h"

class UINavigationController;

class UINavigationControllerDelegate {
 public:
  virtual ~UINavigationControllerDelegate() = default;
  virtual void willShowViewController(UINavigationController& /*navigationController*/,
                                      const std::shared_ptr<UIViewController>& /*viewController*/, bool /*animated*/) {}
  virtual void didShowViewController(UINavigationController& /*navigationController*/,
                                     const std::shared_ptr<UIViewController>& /*viewController*/, bool /*animated*/) {}
};

// The system's duration for showing or hiding a bar.
inline constexpr double UINavigationControllerHideShowBarDuration = 0.2;

class UINavigationController : public UIViewController {
 public:
  using NavigationBarClass = std::function<std::shared_ptr<UINavigationBar>()>;
  using ToolbarClass = std::function<std::shared_ptr<UIToolbar>()>;
  template <class T>
  static NavigationBarClass navigationBarClass() {
    return [] { return std::make_shared<T>(); };
  }
  template <class T>
  static ToolbarClass toolbarClass() {
    return [] { return std::make_shared<T>(); };
  }

  explicit UINavigationController(NavigationBarClass navigationBarClass = {}, ToolbarClass toolbarClass = {})
      : barClass_(std::move(navigationBarClass)), toolbarClass_(std::move(toolbarClass)) {}
  static std::shared_ptr<UINavigationController> createWithRootViewController(const ControllerPtr& root);

  void pushViewController(const ControllerPtr& controller, bool animated);
  // Null at the root.
  ControllerPtr popViewControllerAnimated(bool animated);
  // The popped controllers, bottom first.
  std::vector<ControllerPtr> popToRootViewControllerAnimated(bool animated);
  std::vector<ControllerPtr> popToViewController(const ControllerPtr& controller, bool animated);
  const std::vector<ControllerPtr>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<ControllerPtr> controllers, bool animated = false);
  ControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The controller presented over the top one, else the top one.
  ControllerPtr visibleViewController() const;

  const std::shared_ptr<UINavigationBar>& navigationBar();
  const std::shared_ptr<UIToolbar>& toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The top controller's toolbar items or navigation item changed: the bars show them again.
  void toolbarItemsDidChange(bool animated);
  void navigationItemDidChange();

  void showViewController(const ControllerPtr& controller, const std::shared_ptr<void>& sender) override;
  void loadView() override;

 protected:
  std::vector<ControllerPtr> childViewControllersForAppearance() const override;
  void appearanceTransitionDidEnd(bool appeared) override;

 private:
  // Swaps the shown screen from `from` to the current top.
  void transition(const ControllerPtr& from, bool animated);
  void layoutContent();
  void refreshBars();

  NavigationBarClass barClass_;
  ToolbarClass toolbarClass_;
  std::vector<ControllerPtr> stack_;
  std::shared_ptr<UINavigationBar> navigationBar_;
  std::shared_ptr<UIToolbar> toolbar_;
  bool toolbarHidden_ = true;
  bool navigationBarHidden_ = false;
  std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
