/*
 * Stores a toolbar's items and its background and shadow images per bar position, and lays the
 * items out in one row. setItems drops null items and lays out at once; layoutSubviews hands the
 * items and the made-view cache to barItemLayout::layoutRow.
 */
#include "platform/uikit/UIToolbar.h"

#include <algorithm>

#include "platform/uikit/BarItemLayout.h"

void UIToolbar::setItems(Items items, bool) {
  // Null entries are dropped, so layout only ever sees real items.
  std::erase(items, nullptr);
  items_ = std::move(items);
  setNeedsLayout();
  // Layout runs now, so the item views are placed before setItems returns.
  layoutIfNeeded();
}

std::shared_ptr<UIImage> UIToolbar::backgroundImageForToolbarPosition(UIBarPosition position,
                                                                      UIBarMetrics metrics) const {
  auto it = backgrounds_.find({position, metrics});
  return it == backgrounds_.end() ? nullptr : it->second;
}

void UIToolbar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics) {
  backgrounds_[{position, metrics}] = std::move(image);
}

std::shared_ptr<UIImage> UIToolbar::shadowImageForToolbarPosition(UIBarPosition position) const {
  auto it = shadows_.find(position);
  return it == shadows_.end() ? nullptr : it->second;
}

void UIToolbar::setShadowImage(std::shared_ptr<UIImage> image, UIBarPosition position) {
  shadows_[position] = std::move(image);
}

// The items keep 8 points from the bar's ends, so the outermost never touch or cross them.
void UIToolbar::layoutSubviews() {
  constexpr CGFloat kEdge = 8;
  // Row width is the bounds width minus both insets, floored at 0: a width of 320 gives 304, and
  // 10 gives 0.
  barItemLayout::layoutRow(*this, items_, madeViews_, kEdge, std::max<CGFloat>(0, bounds().size.width - 2 * kEdge),
                           barItemLayout::Fill::Spread);
}
