/*
 * A titled, styled action whose perform hands itself and the previewed controller to a stored
 * handler.
 */
#pragma once
// An action offered under a preview (peek); choosing it runs the handler with the previewed
// controller.
#include <functional>
#include <memory>
#include <string>

class UIViewController;

enum class UIPreviewActionStyle { Default, Selected, Destructive };

class UIPreviewAction {
 public:
  using Handler = std::function<void(UIPreviewAction& action, const std::shared_ptr<UIViewController>& previewViewController)>;

  UIPreviewAction(std::string title, UIPreviewActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  // Builds a shared instance from the same three arguments as the constructor.
  static std::shared_ptr<UIPreviewAction> actionWithTitle(const std::string& title, UIPreviewActionStyle style,
                                                          Handler handler) {
    return std::make_shared<UIPreviewAction>(title, style, std::move(handler));
  }

  const std::string& title() const { return title_; }
  UIPreviewActionStyle style() const { return style_; }
  // An empty handler makes perform do nothing. The handler receives this action by reference, so
  // it can read the title and style of the action that was chosen.
  void perform(const std::shared_ptr<UIViewController>& previewViewController) {
    if (handler_) handler_(*this, previewViewController);
  }

 private:
  std::string title_;
  UIPreviewActionStyle style_;
  Handler handler_;
};
