/*
 * Places bar button items in a row: naturalWidth gives each item's width, and layoutRow sums those
 * widths with fixed gaps, shares the leftover among flexible spaces when spreading, then
 * positions, reuses, creates or removes the item views in the bar.
 */
#include "platform/uikit/BarItemLayout.h"

#include <algorithm>

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIFont.h"

namespace barItemLayout {

namespace {
constexpr CGFloat kItemWidth = 44;
constexpr CGFloat kSpacing = 8;
constexpr CGFloat kTitleCharWidth = 9;  // rough width per character of a title item
constexpr CGFloat kTitlePadding = 8;
}  // namespace

// Precedence: custom view, explicit width, spaces (0), text title, then the button default.
CGFloat naturalWidth(const UIBarButtonItem& item) {
  if (item.customView()) return item.customView()->frame().size.width;
  if (item.width() > 0) return item.width();
  if (item.systemItem() == UIBarButtonSystemItem::FixedSpace) return 0;
  if (item.systemItem() == UIBarButtonSystemItem::FlexibleSpace) return 0;
  auto title = item.displayTitle();
  if (!title.empty() && !item.image()) {
    // As wide as the title drawn in the bar's 17-point font needs, never narrower than the rough rule.
    const CGFloat measured = TextMeasurer::current().sizeOfText(title, UIFont::systemFontOfSize(17)).width + kTitlePadding;
    // A 6-character title takes at least 54 by the rough rule, so "Cancel" gets the largest of 44,
    // 54 and its measured width plus 8.
    return std::max({kItemWidth, kTitleCharWidth * CGFloat(title.size()), measured});
  }
  return kItemWidth;
}

CGFloat layoutRow(UIView& bar, const std::vector<std::shared_ptr<UIBarButtonItem>>& items,
                  std::vector<std::shared_ptr<UIView>>& made, CGFloat start, CGFloat width, Fill fill) {
  const CGFloat height = bar.bounds().size.height;
  size_t flexible = 0;
  CGFloat used = 0;
  for (const auto& item : items) {
    if (item->systemItem() == UIBarButtonSystemItem::FlexibleSpace)
      ++flexible;
    else
      used += naturalWidth(*item);
  }
  // n items have n - 1 gaps, flexible spaces included.
  if (!items.empty()) used += kSpacing * CGFloat(items.size() - 1);
  // For [44-wide item, flexible space, 44-wide item] in 320 points: used = 88 + 16 = 104, so the
  // space gets 216; an overfull row clamps the share to 0.
  CGFloat flexWidth = (fill == Fill::Spread && flexible) ? std::max<CGFloat>(0, (width - used) / flexible) : 0;

  std::vector<std::shared_ptr<UIView>> keep;
  // PackRight starts where the row must begin to end at start + width.
  CGFloat x = fill == Fill::PackRight ? start + width - used : start;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    CGFloat w = item->systemItem() == UIBarButtonSystemItem::FlexibleSpace ? flexWidth : naturalWidth(*item);
    if (!item->isSpace()) {
      std::shared_ptr<UIView> view = item->customView();
      if (!view) {
        view = item->view();
        // The item's own view is reused only when this layout made it, otherwise a fresh one is
        // made.
        if (!view || std::find(made.begin(), made.end(), view) == made.end()) view = UIView::create();
        keep.push_back(view);
        item->setBarView(view);
        view->setAlpha(item->isEnabled() ? 1.0 : 0.35);
      } else {
        keep.push_back(view);  // so that it leaves the bar with its item
      }
      // Custom views keep their own height up to the bar's and are centred vertically; a zero
      // height means full height.
      CGFloat h = item->customView() ? std::min(height, view->frame().size.height) : height;
      if (h <= 0) h = height;
      view->setFrame(CGRectMake(x, (height - h) / 2, w, h));
      if (view->superview().get() != &bar) bar.addSubview(view);
    }
    x += w + kSpacing;
  }
  // Removes only views of the previous layout that are still in this bar.
  for (const auto& old : made)
    if (std::find(keep.begin(), keep.end(), old) == keep.end() && old->superview().get() == &bar)
      old->removeFromSuperview();
  made = std::move(keep);
  // With Spread and flexible spaces this adds their shares to the natural widths.
  return used + flexWidth * CGFloat(flexible);
}

}  // namespace barItemLayout
