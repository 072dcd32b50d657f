#pragma once
// The bar at the top of a navigation controller. It shows the top navigation item: its title (or
// title view), its left items (or a back item when there is an item below it) and its right items,
// the first right item outermost.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/uikit/UIBarMetrics.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

class UIImage;

class UINavigationBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 44;
  // The back button's chevron stands before its title.
  static constexpr CGFloat kBackChevronWidth = 20;

  struct TitleTextAttributes {
    std::optional<UIColor> foregroundColor;
    std::optional<UIFont> font;
    bool operator==(const TitleTextAttributes&) const = default;
  };

  explicit UINavigationBar(CGRect frame = CGRectMake(0, 0, 320, kHeight)) : UIView(frame) {}

  // The stack of items; the last is shown.
  const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated = false);
  std::shared_ptr<UINavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  std::shared_ptr<UINavigationItem> backItem() const {
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
  }

  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle style) { barStyle_ = style; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  const std::optional<UIColor>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = std::move(color); }
  const TitleTextAttributes& titleTextAttributes() const { return titleTextAttributes_; }
  void setTitleTextAttributes(TitleTextAttributes attributes) { titleTextAttributes_ = std::move(attributes); }
  const std::shared_ptr<UIImage>& shadowImage() const { return shadowImage_; }
  void setShadowImage(std::shared_ptr<UIImage> image) { shadowImage_ = std::move(image); }
  std::shared_ptr<UIImage> backgroundImageForBarPosition(UIBarPosition position, UIBarMetrics metrics) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics);

  // The back item shown for the current stack (null at the root or when the top item hides it).
  std::shared_ptr<UIBarButtonItem> backButtonItem() const { return shownBack_; }
  // Called when the back item is tapped (the navigation controller pops).
  void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

  // Re-reads the top item (after its bar button items changed).
  void refresh() {
    setNeedsLayout();
    layoutIfNeeded();
  }
  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<UINavigationItem>> items_;
  UIBarStyle barStyle_ = UIBarStyle::Default;
  bool translucent_ = true;
  std::optional<UIColor> barTintColor_;
  TitleTextAttributes titleTextAttributes_;
  std::shared_ptr<UIImage> shadowImage_;
  std::map<std::pair<UIBarPosition, UIBarMetrics>, std::shared_ptr<UIImage>> backgrounds_;
  std::shared_ptr<UIBarButtonItem> shownBack_;
  std::shared_ptr<UIBarButtonItem> madeBack_;  // the default back item, kept while its title holds
  std::function<void()> backAction_;
  std::vector<std::shared_ptr<UIView>> leftViews_;
  std::vector<std::shared_ptr<UIView>> rightViews_;
  std::shared_ptr<UIView> shownTitleView_;
};
