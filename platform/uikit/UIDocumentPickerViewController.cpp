#include "platform/uikit/UIDocumentPickerViewController.h"

bool UIDocumentPickerViewController::pickDocumentAtURL(const std::filesystem::path& url) {
  if (!presentingViewController()) return false;
  auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
  dismissViewControllerAnimated(true, [self, url] {
    if (auto d = self->delegate_.lock()) d->didPickDocumentAtURL(*self, url);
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
