#pragma once
// An entry of the edit menu: a title and the action it runs when chosen.
#include <functional>
#include <memory>
#include <string>

class UIMenuItem {
 public:
  using Action = std::function<void()>;
  UIMenuItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
  static std::shared_ptr<UIMenuItem> itemWithTitle(const std::string& title, Action action) {
    return std::make_shared<UIMenuItem>(title, std::move(action));
  }
  const std::string& title() const { return title_; }
  void setTitle(const std::string& title) { title_ = title; }
  void perform() const {
    if (action_) action_();
  }

 private:
  std::string title_;
  Action action_;
};
