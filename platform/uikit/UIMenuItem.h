#pragma once
// An entry of the edit menu: a title, the name of its action ("deleteAction:") and what it runs when
// chosen. The menu lists an item only while the responder it serves can perform that action; an
// item made without an action name is always listed.
#include <functional>
#include <memory>
#include <string>

class UIMenuItem {
 public:
  using Action = std::function<void()>;
  UIMenuItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
  UIMenuItem(std::string title, std::string actionName, Action action)
      : title_(std::move(title)), actionName_(std::move(actionName)), action_(std::move(action)) {}
  static std::shared_ptr<UIMenuItem> itemWithTitle(const std::string& title, Action action) {
    return std::make_shared<UIMenuItem>(title, std::move(action));
  }
  static std::shared_ptr<UIMenuItem> itemWithTitle(const std::string& title, const std::string& actionName, Action action) {
    return std::make_shared<UIMenuItem>(title, actionName, std::move(action));
  }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  const std::string& actionName() const { return actionName_; }
  void perform() const {
    if (action_) action_();
  }

 private:
  std::string title_;
  std::string actionName_;
  Action action_;
};
