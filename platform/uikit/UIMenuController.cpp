/*
 * Keeps the single menu controller's target, items and shown state, and works out which items the
 * current responder accepts each time they are listed or chosen. Showing or hiding posts the
 * will-notification at once and queues the did-notification on the main queue. Choosing an item
 * hides the menu before it runs the item.
 */
#include "platform/uikit/UIMenuController.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIView.h"

std::shared_ptr<UIMenuController> UIMenuController::sharedMenuController() {
  static auto shared = std::make_shared<UIMenuController>();
  return shared;
}

void UIMenuController::setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view) {
  targetRect_ = rect;
  targetView_ = view;
}

CGRect UIMenuController::menuFrame() const {
  auto view = targetView_.lock();
  return view ? view->convertRectToView(targetRect_, nullptr) : CGRectZero;
}

UIMenuController::Items UIMenuController::visibleMenuItems() const {
  // The first responder decides which items are offered; without one the target view answers
  // instead, and if both are absent only items with no action name pass.
  const UIResponder* responder = UIResponder::currentFirstResponder();
  auto view = targetView_.lock();
  if (!responder) responder = view.get();
  Items offered;
  for (const auto& item : items_)
    if (item->actionName().empty() || (responder && responder->canPerformAction(item->actionName())))
      offered.push_back(item);
  return offered;
}

void UIMenuController::setMenuVisible(bool visible, bool) {
  if (visible == visible_) return;
  // A menu with nothing to offer is not shown, so visible_ stays false and no notification is
  // posted.
  if (visible && visibleMenuItems().empty()) return;
  // The queued block holds `self` and a copy of the notification name, so both outlive this call
  // until the did-notification is posted.
  auto self = shared_from_this();
  auto& center = NSNotificationCenter::defaultCenter();
  center.postNotificationName(visible ? UIMenuControllerWillShowMenuNotification : UIMenuControllerWillHideMenuNotification, self);
  visible_ = visible;
  const std::string did = visible ? UIMenuControllerDidShowMenuNotification : UIMenuControllerDidHideMenuNotification;
  dispatch_async_main([self, did] { NSNotificationCenter::defaultCenter().postNotificationName(did, self); });
}

bool UIMenuController::chooseItemWithTitle(const std::string& title) {
  if (!visible_) return false;
  for (const auto& item : visibleMenuItems()) {
    if (item->title() != title) continue;
    // The item is held in its own pointer before hiding, so it is still alive while its action
    // runs.
    auto keep = item;
    // The menu is hidden before the action runs, so the action sees isMenuVisible() false; the
    // did-hide notification arrives later, from the main queue.
    setMenuVisible(false, true);
    keep->perform();
    return true;
  }
  return false;
}

bool UIMenuController::chooseItemAtIndex(size_t index) {
  if (!visible_) return false;
  const auto offered = visibleMenuItems();
  // The index counts only offered items. With items A, B, C where B is not offered, index 1
  // chooses C.
  if (index >= offered.size()) return false;
  auto keep = offered[index];
  setMenuVisible(false, true);
  keep->perform();
  return true;
}

void UIMenuController::resetForTesting() {
  visible_ = false;
  items_.clear();
  targetView_.reset();
  targetRect_ = CGRectZero;
  arrow_ = UIMenuControllerArrowDirection::Default;
}
