#pragma once
// The scheduled-recording editor: a 320 × 244 popover navigation of a start page and an end page.
// Record dismisses it and, once the popover has gone, hands both dates to the delegate.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "shell/ScheduledRootViewController.h"
#include "shell/ScheduledViewControllerDelegate.h"

class ScheduledViewController : public UINavigationController,
                                public ScheduledRootViewControllerDelegate,
                                public UIPopoverPresentationControllerDelegate {
 public:
  ScheduledViewController();
  static std::shared_ptr<ScheduledViewController> create();

  std::shared_ptr<ScheduledViewControllerDelegate> scheduledDelegate() const { return scheduledDelegate_.lock(); }
  // Held weakly: the recording panel.
  void setScheduledDelegate(std::weak_ptr<ScheduledViewControllerDelegate> delegate) { scheduledDelegate_ = std::move(delegate); }

  void startTime(ScheduledRootViewController& controller, const NSDate& startTime, const NSDate& endTime) override;
  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;

 private:
  std::weak_ptr<ScheduledViewControllerDelegate> scheduledDelegate_;
};
