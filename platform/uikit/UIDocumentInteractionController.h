#pragma once
// The "open in" and options menus for one file, as a model: presenting a menu marks it shown (a
// file that does not exist cannot be offered: the call returns false); the window host or a test
// closes it (dismissMenuAnimated), which tells the delegate which menu went away.
//
// Main thread only.
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/uikit/CGGeometry.h"

class UIView;
class UIDocumentInteractionController;

class UIDocumentInteractionControllerDelegate {
 public:
  virtual ~UIDocumentInteractionControllerDelegate() = default;
  virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController& /*controller*/) {}
  virtual void documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController& /*controller*/) {}
};

class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
 public:
  enum class Menu { OpenIn, Options };

  explicit UIDocumentInteractionController(std::filesystem::path url) : url_(std::move(url)) {}
  static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(const std::filesystem::path& url) {
    return std::make_shared<UIDocumentInteractionController>(url);
  }

  const std::filesystem::path& URL() const { return url_; }
  std::shared_ptr<UIDocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // `rect` in `view`; returns whether the menu is shown.
  bool presentOpenInMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated);
  bool presentOptionsMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated);
  std::optional<Menu> shownMenu() const { return shown_; }
  CGRect sourceRect() const { return sourceRect_; }
  std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
  // Closes the shown menu and tells the delegate.
  void dismissMenuAnimated(bool animated);

 private:
  bool present(Menu menu, CGRect rect, const std::shared_ptr<UIView>& view);

  std::filesystem::path url_;
  std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
  std::optional<Menu> shown_;
  CGRect sourceRect_;
  std::weak_ptr<UIView> sourceView_;
};
