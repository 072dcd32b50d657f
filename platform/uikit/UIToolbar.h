#pragma once
// A bar of UIBarButtonItems along the bottom of a screen. Layout gives every item a view (its
// custom view, or one the bar makes) placed left to right; flexible spaces share the room left.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIBarMetrics.h"
#include "platform/uikit/UIView.h"

class UIImage;

class UIToolbar : public UIView {
 public:
  using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;
  static constexpr CGFloat kHeight = 44;

  explicit UIToolbar(CGRect frame = CGRectMake(0, 0, 320, kHeight)) : UIView(frame) {}

  const Items& items() const { return items_; }
  void setItems(Items items, bool animated = false);

  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle style) { barStyle_ = style; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool translucent) { translucent_ = translucent; }
  const std::optional<UIColor>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color) { barTintColor_ = std::move(color); }
  std::shared_ptr<UIImage> backgroundImageForToolbarPosition(UIBarPosition position, UIBarMetrics metrics) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics);
  std::shared_ptr<UIImage> shadowImageForToolbarPosition(UIBarPosition position) const;
  void setShadowImage(std::shared_ptr<UIImage> image, UIBarPosition position);

  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
  void layoutSubviews() override;

 private:
  Items items_;
  std::vector<std::shared_ptr<UIView>> madeViews_;  // views made for items without a custom view
  UIBarStyle barStyle_ = UIBarStyle::Default;
  bool translucent_ = true;
  std::optional<UIColor> barTintColor_;
  std::map<std::pair<UIBarPosition, UIBarMetrics>, std::shared_ptr<UIImage>> backgrounds_;
  std::map<UIBarPosition, std::shared_ptr<UIImage>> shadows_;
};
