#pragma once
// The skip-interval chooser: a 120 × 44 popover holding a stepper from 1 to 20 seconds. Every step
// is handed to the delegate at once, so the button behind it follows while the popover is open.
// It stays a popover on a phone too.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIStepper.h"
#include "platform/uikit/UIViewController.h"
#include "screens/AdjustViewControllerDelegate.h"

class AdjustViewController : public UIViewController, public UIPopoverPresentationControllerDelegate {
 public:
  static std::shared_ptr<AdjustViewController> create();

  std::shared_ptr<AdjustViewControllerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the skip button that opened the chooser.
  void setDelegate(std::weak_ptr<AdjustViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  long seconds() const { return seconds_; }
  // Stores the interval and moves the stepper to it (the stepper clamps to 1..20).
  void setSeconds(long seconds);
  const std::shared_ptr<UIStepper>& secondsStepper() const { return secondsStepper_; }

  void secondsStepperValueChanged();
  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;
  void loadView() override;

 private:
  std::weak_ptr<AdjustViewControllerDelegate> delegate_;
  long seconds_ = 0;
  std::shared_ptr<UIStepper> secondsStepper_;
};
