#include "platform/uikit/UINavigationBar.h"

#include <algorithm>

#include "platform/uikit/BarItemLayout.h"

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
  std::erase(items, nullptr);
  for (const auto& old : items_) old->setChangeObserver({});
  items_ = std::move(items);
  std::weak_ptr<UIView> weak = weak_from_this();
  for (const auto& item : items_)
    item->setChangeObserver([weak] {
      if (auto bar = std::static_pointer_cast<UINavigationBar>(weak.lock())) bar->refresh();
    });
  refresh();
}

std::shared_ptr<UIImage> UINavigationBar::backgroundImageForBarPosition(UIBarPosition position,
                                                                       UIBarMetrics metrics) const {
  auto it = backgrounds_.find({position, metrics});
  return it == backgrounds_.end() ? nullptr : it->second;
}

void UINavigationBar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position,
                                         UIBarMetrics metrics) {
  backgrounds_[{position, metrics}] = std::move(image);
}

void UINavigationBar::layoutSubviews() {
  constexpr CGFloat kMargin = 8;
  auto top = topItem();
  std::vector<std::shared_ptr<UIBarButtonItem>> left, right;
  shownBack_.reset();
  if (top) {
    left = top->leftBarButtonItems();
    if (left.empty() && backItem() && !top->hidesBackButton()) {
      auto back = backItem()->backBarButtonItem();
      if (!back) {
        // The default back item is made once per title: a new item every layout would bring a new
        // view, which asks for another layout, and the bar would never settle.
        const std::string title = backItem()->title().empty() ? "Back" : backItem()->title();
        if (!madeBack_ || madeBack_->title() != title)
          madeBack_ = UIBarButtonItem::itemWithTitle(title, UIBarButtonItemStyle::Plain);
        back = madeBack_;
      }
      // As wide as its title plus the chevron drawn before it, so the title is not cut short.
      if (back->width() <= 0) back->setWidth(barItemLayout::naturalWidth(*back) + kBackChevronWidth);
      std::weak_ptr<UINavigationBar> weak = std::static_pointer_cast<UINavigationBar>(shared_from_this());
      back->setAction([weak](UIBarButtonItem&) {
        if (auto bar = weak.lock(); bar && bar->backAction_) bar->backAction_();
      });
      shownBack_ = back;
      left.push_back(back);
    }
    // Right items: the first is outermost, so they are laid out reversed from the right edge.
    right.assign(top->rightBarButtonItems().rbegin(), top->rightBarButtonItems().rend());
  }
  const CGFloat width = bounds().size.width;
  CGFloat leftUsed = barItemLayout::layoutRow(*this, left, leftViews_, kMargin, width / 2 - kMargin,
                                              barItemLayout::Fill::PackLeft);
  CGFloat rightUsed = barItemLayout::layoutRow(*this, right, rightViews_, width / 2, width / 2 - kMargin,
                                               barItemLayout::Fill::PackRight);
  auto titleView = top ? top->titleView() : nullptr;
  if (shownTitleView_ && shownTitleView_ != titleView) shownTitleView_->removeFromSuperview();
  shownTitleView_ = titleView;
  if (titleView) {
    CGFloat side = std::max(leftUsed, rightUsed) + 2 * kMargin;
    CGFloat w = std::min(titleView->frame().size.width, std::max<CGFloat>(0, width - 2 * side));
    CGFloat h = std::min(titleView->frame().size.height, bounds().size.height);
    titleView->setFrame(CGRectMake((width - w) / 2, (bounds().size.height - h) / 2, w, h));
    if (titleView->superview().get() != this) addSubview(titleView);
  }
}
