/*
 * Shows and hides the tooltip through the shared menu controller. setTooltipVisable registers a
 * one-shot observer for the menu's show or hide notification, turns touches off, then drives the
 * controller. The did-show and did-hide handlers drop that observer and turn touches back on; the
 * hide handler also releases the held controller. The observer blocks capture the button weakly,
 * so a notification arriving after the button is gone does nothing.
 */
#include "shell/TooltipButton.h"

#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIMenuController.h"

// True only while this button holds a controller (from showing until the hide notification) and
// that controller reports a visible menu.
bool TooltipButton::menuVisible() const { return menuController_ && menuController_->isMenuVisible(); }

void TooltipButton::setTooltipVisable(bool visible, bool animated) {
  auto& center = NSNotificationCenter::defaultCenter();
  std::weak_ptr<TooltipButton> weak = std::static_pointer_cast<TooltipButton>(shared_from_this());
  if (visible) {
    if (menuVisible()) return;
    // If the button cannot become first responder, it returns before any observer is registered,
    // and touches stay enabled.
    if (!becomeFirstResponder()) {
      NSLog("TooltipButton: the button could not become first responder; no tooltip shown");
      return;
    }
    // A menu still up for another button is only moved here: no "did show" follows.
    const bool movedOnly = UIMenuController::sharedMenuController()->isMenuVisible();
    setUserInteractionEnabled(false);
    showObserver_ = center.addObserverForName(UIMenuControllerDidShowMenuNotification, [weak](const NSNotification&) {
      if (auto self = weak.lock()) self->menuControllerDidShowMenu();
    });
    menuController_ = UIMenuController::sharedMenuController();
    // insetY_ shrinks the target vertically. For example, a 44-point-high button with insetY 6
    // aims the menu at a 32-point-high rect.
    CGRect target = CGRectInset(bounds(), 0, insetY_);
    menuController_->setTargetRect(target, shared_from_this());
    menuController_->setMenuItems({UIMenuItem::itemWithTitle(tooltip_, "nilAction", [weak] {
      if (auto self = weak.lock()) self->nilAction();
    })});
    menuController_->setArrowDirection(UIMenuControllerArrowDirection::Default);
    menuController_->setMenuVisible(true, animated);
    // A menu that did not appear posts no "did show": the button must not stay dead.
    if (movedOnly || !menuController_->isMenuVisible()) {
      showObserver_.reset();
      setUserInteractionEnabled(true);
    }
  } else {
    if (!menuVisible()) return;
    setUserInteractionEnabled(false);
    hideObserver_ = center.addObserverForName(UIMenuControllerDidHideMenuNotification, [weak](const NSNotification&) {
      if (auto self = weak.lock()) self->menuControllerDidHideMenu();
    });
    menuController_->setMenuVisible(false, animated);
    resignFirstResponder();
  }
}

void TooltipButton::menuControllerDidShowMenu() {
  showObserver_.reset();
  setUserInteractionEnabled(true);
}

void TooltipButton::menuControllerDidHideMenu() {
  hideObserver_.reset();
  menuController_.reset();
  setUserInteractionEnabled(true);
}

void TooltipButton::tintColorDidChange() {
  if (auto d = delegate_.lock()) d->tintColorDidChange(*this, tintColor());
}

void TooltipButton::didMoveToSuperview() {
  UIButton::didMoveToSuperview();
  tintColorDidChange();
}
