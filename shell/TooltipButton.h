#pragma once
// A button that can show a short text as the one item of the edit menu, pointed at itself. While the
// menu appears or disappears the button takes no touches; it takes them again when the menu's
// "did show" / "did hide" notification arrives, or at once when the menu could not be shown.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "shell/TooltipButtonDelegate.h"

class UIMenuController;

class TooltipButton : public UIButton {
 public:
  explicit TooltipButton(UIButtonType type = UIButtonTypeCustom, CGRect frame = CGRectZero) : UIButton(type, frame) {}

  float insetY() const { return insetY_; }
  void setInsetY(float inset) { insetY_ = inset; }
  std::shared_ptr<TooltipButtonDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the owner (a BarButtonItem) keeps itself alive.
  void setDelegate(std::weak_ptr<TooltipButtonDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& tooltip() const { return tooltip_; }
  void setTooltip(const std::string& tooltip) { tooltip_ = tooltip; }
  // The menu controller held from showing until the hide notification arrives.
  const std::shared_ptr<UIMenuController>& menuController() const { return menuController_; }

  bool canBecomeFirstResponder() const override { return true; }
  // Only the button's own empty action, so the menu shows nothing but the tooltip.
  bool canPerformAction(const std::string& action) const override { return action == "nilAction"; }

  void setTooltipVisable(bool visible, bool animated);
  void menuControllerDidShowMenu();
  void menuControllerDidHideMenu();

  void tintColorDidChange() override;
  void didMoveToSuperview() override;
  void nilAction() {}

 private:
  bool menuVisible() const;

  float insetY_ = 0;
  std::weak_ptr<TooltipButtonDelegate> delegate_;
  std::string tooltip_;
  std::shared_ptr<UIMenuController> menuController_;
  std::shared_ptr<NSNotificationCenter::Token> showObserver_;
  std::shared_ptr<NSNotificationCenter::Token> hideObserver_;
};
