/*
 * Holds one chooser shared by every picker and starts it the first time a picker appears.
 * pickDocumentAtURL and cancel both dismiss the picker and then, in the completion, call the
 * delegate. Import mode hands on a fresh copy of the file.
 */
#include "platform/uikit/UIDocumentPickerViewController.h"

#include <system_error>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUUID.h"

namespace {

UIDocumentPickerViewController::Chooser& installedChooser() {
  // A function-local static, built on first use and shared by all pickers.
  static UIDocumentPickerViewController::Chooser chooser;
  return chooser;
}

// A copy of `picked` in a folder of its own under Inbox (so the name stays the user's), or the path
// itself when it is no regular file or cannot be copied.
std::filesystem::path importedCopy(const std::filesystem::path& picked) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(picked, ec)) return picked;
  const std::filesystem::path folder =
      std::filesystem::path(NSTemporaryDirectory()) / "Inbox" / NSUUID().UUIDString();
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path copy = folder / picked.filename();
  // The copy is skipped when creating the folder failed; either failure is logged below.
  if (!ec) std::filesystem::copy_file(picked, copy, std::filesystem::copy_options::none, ec);
  if (ec) {
    NSLog("The picked file %@ could not be copied: %@", picked.string(), ec.message());
    return picked;
  }
  return copy;
}

}  // namespace

void UIDocumentPickerViewController::setChooser(Chooser chooser) { installedChooser() = std::move(chooser); }

void UIDocumentPickerViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (installedChooser() && !chooserRan_) {
    // The flag is set before the call, so a chooser that makes the picker appear again does not
    // run twice.
    chooserRan_ = true;
    installedChooser()(std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this()));
  }
}

bool UIDocumentPickerViewController::pickDocumentAtURL(const std::filesystem::path& url) {
  if (!presentingViewController()) return false;
  // self is captured in the completion so the picker outlives its own dismissal until the delegate
  // has been told.
  auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
  // The import copy is made before dismissing. Other modes pass the URL unchanged.
  const std::filesystem::path handed = mode_ == UIDocumentPickerMode::Import ? importedCopy(url) : url;
  dismissViewControllerAnimated(true, [self, handed] {
    if (auto d = self->delegate_.lock()) d->didPickDocumentAtURL(*self, handed);
  });
  return true;
}

bool UIDocumentPickerViewController::cancel() {
  if (!presentingViewController()) return false;
  auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
  dismissViewControllerAnimated(true, [self] {
    if (auto d = self->delegate_.lock()) d->documentPickerWasCancelled(*self);
  });
  return true;
}
