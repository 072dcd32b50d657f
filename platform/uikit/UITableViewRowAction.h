#pragma once
// A button revealed by swiping a table row. Tapping it runs the handler with the row's index path;
// the row stays open until the table leaves editing or the row is reloaded or deleted.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIColor.h"

enum class UITableViewRowActionStyle { Default = 0, Destructive = 0, Normal = 1 };

class UITableViewRowAction {
 public:
  using Handler = std::function<void(UITableViewRowAction& action, const NSIndexPath& indexPath)>;

  UITableViewRowAction(UITableViewRowActionStyle style, std::string title, Handler handler)
      : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}
  static std::shared_ptr<UITableViewRowAction> rowActionWithStyle(UITableViewRowActionStyle style,
                                                                  const std::string& title, Handler handler) {
    return std::make_shared<UITableViewRowAction>(style, title, std::move(handler));
  }

  UITableViewRowActionStyle style() const { return style_; }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  // Red for destructive actions, grey otherwise, unless set.
  UIColor backgroundColor() const;
  void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = std::move(color); }

  void perform(const NSIndexPath& indexPath) {
    if (handler_) handler_(*this, indexPath);
  }

 private:
  UITableViewRowActionStyle style_;
  std::string title_;
  Handler handler_;
  std::optional<UIColor> backgroundColor_;
};

inline UIColor UITableViewRowAction::backgroundColor() const {
  if (backgroundColor_) return *backgroundColor_;
  return style_ == UITableViewRowActionStyle::Normal ? UIColor::lightGrayColor() : UIColor::redColor();
}
