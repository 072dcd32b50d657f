/*
 * Keeps the application's window set in three function-local statics: a registry of owning
 * pointers, a weak key-window slot and an optional appearance tint that each new window's
 * constructor reads. create() and makeKeyWindow() both add a window to the registry, which keeps
 * it alive until unregisterWindow() drops it and clears the key slot if it pointed there.
 * resetForTesting() clears all three statics.
 */
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <vector>

#include "platform/uikit/UIScreen.h"

namespace {
// Weak, so this slot alone never keeps a window alive; a lock() that yields null reads as no key
// window.
std::weak_ptr<UIWindow>& keySlot() {
  static std::weak_ptr<UIWindow> key;
  return key;
}
std::optional<UIColor>& appearanceTint() {
  static std::optional<UIColor> tint;
  return tint;
}
}  // namespace

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
  // Only windows constructed after setAppearanceTintColor pick up the tint; with no tint set,
  // setTintColor is not called at all.
  if (auto tint = appearanceTint()) setTintColor(*tint);
}

void UIWindow::setAppearanceTintColor(std::optional<UIColor> color) { appearanceTint() = std::move(color); }

std::optional<UIColor> UIWindow::appearanceTintColor() { return appearanceTint(); }

UIWindow::~UIWindow() = default;

std::shared_ptr<UIWindow> UIWindow::create() { return create(UIScreen::mainScreen().bounds()); }

std::shared_ptr<UIWindow> UIWindow::create(CGRect frame) {
  auto w = std::make_shared<UIWindow>(frame);
  registerWindow(w);
  return w;
}

void UIWindow::makeKeyWindow() {
  // The window must already be owned by a shared_ptr, since shared_from_this is called below.
  auto old = keySlot().lock();
  // Already key: nothing is registered and neither resignKeyWindow nor becomeKeyWindow runs.
  if (old.get() == this) return;
  auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
  registerWindow(self);
  // The slot changes before the old window resigns, so during resignKeyWindow keyWindow() already
  // returns this window.
  keySlot() = self;
  if (old) old->resignKeyWindow();
  becomeKeyWindow();
}

void UIWindow::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
  // Runs after the window is made key and shown, so the root view is sized to the bounds at once.
  layoutIfNeeded();
}

bool UIWindow::isKeyWindow() const { return keySlot().lock().get() == this; }

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return keySlot().lock(); }

std::vector<std::shared_ptr<UIWindow>>& UIWindow::registry() {
  static std::vector<std::shared_ptr<UIWindow>> windows;
  return windows;
}

void UIWindow::registerWindow(const std::shared_ptr<UIWindow>& window) {
  auto& r = registry();
  // A linear search on pointer identity, so registering twice keeps one entry at its first
  // position.
  if (std::find(r.begin(), r.end(), window) == r.end()) r.push_back(window);
}

void UIWindow::unregisterWindow(const UIWindow* window) {
  auto& r = registry();
  // Matches by raw pointer, so a caller that holds no shared_ptr can still remove the window.
  r.erase(std::remove_if(r.begin(), r.end(), [&](auto& w) { return w.get() == window; }), r.end());
  if (keySlot().lock().get() == window) keySlot().reset();
}

void UIWindow::resetForTesting() {
  appearanceTint().reset();
  registry().clear();
  keySlot().reset();
}

void UIWindow::layoutSubviews() {
  // The root controller's view fills the window.
  if (rootView_) rootView_->setFrame(bounds());
}
