#pragma once
// A button of an alert or action sheet. Choosing an enabled action dismisses the alert and then
// runs the handler (from the main queue, after the dismissal).
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/DisplayInvalidation.h"

enum class UIAlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction& action)>;

  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  static std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                        Handler handler = {}) {
    return std::make_shared<UIAlertAction>(title, style, std::move(handler));
  }

  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  // A change shows at once, also when it comes from the main queue rather than from input.
  void setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    DisplayInvalidation::invalidate();
  }
  const Handler& handler() const { return handler_; }

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
  bool enabled_ = true;
};
