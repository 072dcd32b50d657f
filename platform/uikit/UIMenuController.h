#pragma once
// The edit menu: one per process, pointed at a rectangle in a view, listing menu items.
// Showing posts UIMenuControllerWillShowMenuNotification at once and
// UIMenuControllerDidShowMenuNotification from the main queue (the appearance animation ends
// there); hiding posts the matching hide notifications the same way. The notifications carry the
// menu controller as object. Choosing an item (chooseItemWithTitle) hides the menu and runs the
// item's action.
//
// Only the items the responder can perform are offered (drawn, chosen): the first responder's
// canPerformAction answers for each item's action name, or the target view's when no responder is
// first. A menu with nothing to offer does not show.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIMenuItem.h"

class UIView;

inline const std::string UIMenuControllerWillShowMenuNotification = "UIMenuControllerWillShowMenuNotification";
inline const std::string UIMenuControllerDidShowMenuNotification = "UIMenuControllerDidShowMenuNotification";
inline const std::string UIMenuControllerWillHideMenuNotification = "UIMenuControllerWillHideMenuNotification";
inline const std::string UIMenuControllerDidHideMenuNotification = "UIMenuControllerDidHideMenuNotification";

enum class UIMenuControllerArrowDirection { Default = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

class UIMenuController : public std::enable_shared_from_this<UIMenuController> {
 public:
  using Items = std::vector<std::shared_ptr<UIMenuItem>>;

  static std::shared_ptr<UIMenuController> sharedMenuController();

  const Items& menuItems() const { return items_; }
  void setMenuItems(Items items) { items_ = std::move(items); }
  // The items offered now, in their order.
  Items visibleMenuItems() const;
  // `rect` in `view`'s coordinates; the view is held weakly.
  void setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view);
  CGRect targetRect() const { return targetRect_; }
  std::shared_ptr<UIView> targetView() const { return targetView_.lock(); }
  // The target rectangle in window coordinates (the target view's window), or CGRectZero.
  CGRect menuFrame() const;
  UIMenuControllerArrowDirection arrowDirection() const { return arrow_; }
  void setArrowDirection(UIMenuControllerArrowDirection direction) { arrow_ = direction; }

  bool isMenuVisible() const { return visible_; }
  void setMenuVisible(bool visible, bool animated);
  void setMenuVisible(bool visible) { setMenuVisible(visible, false); }
  // A choice by the user; returns whether an item had that title (the menu must be visible).
  bool chooseItemWithTitle(const std::string& title);
  // A choice of the offered item at `index` (in visibleMenuItems' order, as drawn); items are told
  // apart by place, never by title.
  bool chooseItemAtIndex(size_t index);

  // Tests: hides without notifications and forgets items and target.
  void resetForTesting();

 private:
  Items items_;
  CGRect targetRect_;
  std::weak_ptr<UIView> targetView_;
  UIMenuControllerArrowDirection arrow_ = UIMenuControllerArrowDirection::Default;
  bool visible_ = false;
};
