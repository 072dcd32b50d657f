#pragma once
// A top-level view: the root of a view tree, showing its root view controller's view. One window
// of the application is the key window. Its tint is where every view's inherited tint starts.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIViewController;

class UIWindow : public UIView {
 public:
  explicit UIWindow(CGRect frame = CGRectZero);
  ~UIWindow() override;
  // A window covering the main screen, registered with the application.
  static std::shared_ptr<UIWindow> create();
  static std::shared_ptr<UIWindow> create(CGRect frame);

  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  // Replaces the shown controller: the old root view leaves the window, the new one fills it.
  void setRootViewController(std::shared_ptr<UIViewController> controller);

  // Makes this the application's key window (the previous key window resigns).
  void makeKeyWindow();
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  virtual void becomeKeyWindow() {}
  virtual void resignKeyWindow() {}

  CGFloat windowLevel() const { return windowLevel_; }
  void setWindowLevel(CGFloat level) { windowLevel_ = level; }

  // The window is its own root for layout and coordinates; its frame is in screen points.
  void layoutSubviews() override;

  // --- The application's windows (UIApplication reads these) ---
  static std::shared_ptr<UIWindow> keyWindow();
  // Windows made by create() or made key, in creation order; they stay alive while registered.
  static std::vector<std::shared_ptr<UIWindow>>& registry();
  static void registerWindow(const std::shared_ptr<UIWindow>& window);
  static void unregisterWindow(const UIWindow* window);
  static void resetForTesting();

  // The global appearance of windows: a window made afterwards starts with this tint (existing
  // windows keep theirs; re-tint them with setTintColor). Null: the default tint.
  static void setAppearanceTintColor(std::optional<UIColor> color);
  static std::optional<UIColor> appearanceTintColor();

 private:
  std::shared_ptr<UIViewController> rootViewController_;
  std::shared_ptr<UIView> rootView_;  // the root controller's view while it is shown here
  CGFloat windowLevel_ = 0;
};
