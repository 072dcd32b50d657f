#pragma once
// What a controller shows in a navigation bar while it is on top: a title (or title view), the
// left and right bar button items and the back item.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"

class UIView;

class UINavigationItem {
 public:
  using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;

  UINavigationItem() = default;
  explicit UINavigationItem(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) {
    title_ = title;
    changed();
  }
  const std::shared_ptr<UIView>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<UIView> view) {
    titleView_ = std::move(view);
    changed();
  }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(const std::string& prompt) { prompt_ = prompt; }

  std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
  const Items& leftBarButtonItems() const { return left_; }
  void setLeftBarButtonItems(Items items, bool animated = false);
  std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false);
  // The first item is the outermost (rightmost).
  const Items& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(Items items, bool animated = false);

  const std::shared_ptr<UIBarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { back_ = std::move(item); }
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false);

  // Set by the bar that shows the item: told after every change so the bar lays out again.
  void setChangeObserver(std::function<void()> observer) { changed_ = std::move(observer); }

 private:
  std::string title_;
  std::shared_ptr<UIView> titleView_;
  std::string prompt_;
  Items left_;
  Items right_;
  std::shared_ptr<UIBarButtonItem> back_;
  bool hidesBackButton_ = false;
  std::function<void()> changed_;
  void changed() const {
    if (changed_) changed_();
  }
};
