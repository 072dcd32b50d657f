/*
 * Settles the share sheet: the outcome is refused when nothing presents the sheet or the type is
 * excluded. Otherwise the sheet dismisses and the handler receives the type afterwards.
 */
#include "platform/uikit/UIActivityViewController.h"

#include <algorithm>

UIActivityViewController::UIActivityViewController(std::vector<std::any> activityItems)
    : items_(std::move(activityItems)) {
  setModalPresentationStyle(UIModalPresentationStyle::Popover);
}

bool UIActivityViewController::completeWithActivityType(const std::string& activityType, bool completed) {
  if (!presentingViewController()) return false;
  // An empty type, meaning cancel, is never checked against the exclusions.
  if (!activityType.empty() && std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end())
    return false;
  // Keeps the controller alive until the dismissal completion has run the handler.
  auto self = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
  dismissViewControllerAnimated(true, [self, activityType, completed] {
    if (self->handler_) self->handler_(activityType, completed);
  });
  return true;
}
