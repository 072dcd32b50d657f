/*
 * Keeps one chooser for every picker in a function-local static, runs it on a picker's first
 * appearance, and passes the user's answer to the delegate while the picker is still presented.
 */
#include "platform/uikit/MPMediaPickerController.h"

namespace {
MPMediaPickerController::Chooser& installedChooser() {
  static MPMediaPickerController::Chooser chooser;
  return chooser;
}
}  // namespace

void MPMediaPickerController::setChooser(Chooser chooser) { installedChooser() = std::move(chooser); }

void MPMediaPickerController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (installedChooser() && !chooserRan_) {
    chooserRan_ = true;
    installedChooser()(std::static_pointer_cast<MPMediaPickerController>(shared_from_this()));
  }
}

bool MPMediaPickerController::pickMediaItems(std::vector<std::shared_ptr<MPMediaItem>> items) {
  if (!presentingViewController()) return false;
  std::erase(items, nullptr);
  // Nulls are erased first, so the single item kept without multiple picking is the first non-null
  // one.
  if (!multiple_ && items.size() > 1) items.resize(1);
  // Holds a reference so the picker outlives a delegate that dismisses it during the call.
  auto protector = shared_from_this();
  if (auto d = delegate_.lock()) d->didPickMediaItems(*this, MPMediaItemCollection(std::move(items)));
  return true;
}

bool MPMediaPickerController::cancel() {
  if (!presentingViewController()) return false;
  auto protector = shared_from_this();
  if (auto d = delegate_.lock()) d->mediaPickerDidCancel(*this);
  return true;
}
