/*
 * Tracks which of two menus is shown for one file and where it was anchored. Dismissing clears the
 * menu and calls the matching delegate method.
 */
#include "platform/uikit/UIDocumentInteractionController.h"

#include <system_error>

bool UIDocumentInteractionController::present(Menu menu, CGRect rect, const std::shared_ptr<UIView>& view) {
  std::error_code ec;
  // An error from exists is caught in ec and counts as a missing file. A second present while a
  // menu is shown fails.
  if (shown_ || !view || !std::filesystem::exists(url_, ec)) return false;
  shown_ = menu;
  sourceRect_ = rect;
  sourceView_ = view;
  return true;
}

bool UIDocumentInteractionController::presentOpenInMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool) {
  return present(Menu::OpenIn, rect, view);
}

bool UIDocumentInteractionController::presentOptionsMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool) {
  return present(Menu::Options, rect, view);
}

void UIDocumentInteractionController::dismissMenuAnimated(bool) {
  if (!shown_) return;
  Menu menu = *shown_;
  // shown_ is cleared before the delegate runs, so the delegate may present again. The protector
  // keeps this controller alive if the delegate drops the last reference.
  shown_.reset();
  auto protector = shared_from_this();
  if (auto d = delegate_.lock()) {
    if (menu == Menu::OpenIn)
      d->documentInteractionControllerDidDismissOpenInMenu(*this);
    else
      d->documentInteractionControllerDidDismissOptionsMenu(*this);
  }
}
