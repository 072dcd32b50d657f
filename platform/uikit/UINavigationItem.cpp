/*
 * Setters for the bar button items and the back-button flag. Each one replaces the stored state
 * and then calls changed(), so a bar that observes this item lays out again.
 */
#include "platform/uikit/UINavigationItem.h"

namespace {
// Removes every null pointer. Because of this, the item lists never hold null, and
// leftBarButtonItem and rightBarButtonItem can return front() as it is.
UINavigationItem::Items withoutNulls(UINavigationItem::Items items) {
  std::erase(items, nullptr);
  return items;
}
}  // namespace

void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool) {
  left_.clear();
  if (item) left_.push_back(std::move(item));
  changed();
}

void UINavigationItem::setLeftBarButtonItems(Items items, bool) {
  left_ = withoutNulls(std::move(items));
  changed();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool) {
  right_.clear();
  if (item) right_.push_back(std::move(item));
  changed();
}

void UINavigationItem::setRightBarButtonItems(Items items, bool) {
  right_ = withoutNulls(std::move(items));
  changed();
}

void UINavigationItem::setHidesBackButton(bool hides, bool) {
  hidesBackButton_ = hides;
  changed();
}
