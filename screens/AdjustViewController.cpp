/*
 * Builds the skip-interval chooser. create() sets the popover style, the popover's delegate and
 * its arrow directions, the preferred size, and a stepper from 1 to 20 in steps of 1 wired to
 * secondsStepperValueChanged. loadView later centres that stepper in a root view coloured by the
 * theme. Each stepper change is rounded and passed straight to the weakly held delegate.
 */
#include "screens/AdjustViewController.h"

#include <cmath>

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"

std::shared_ptr<AdjustViewController> AdjustViewController::create() {
  auto chooser = std::make_shared<AdjustViewController>();
  chooser->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = chooser->popoverPresentationController()) {
    popover->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        chooser, static_cast<UIPopoverPresentationControllerDelegate*>(chooser.get())));
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionLeft | UIPopoverArrowDirectionRight);
  }
  chooser->setPreferredContentSize(CGSizeMake(120, 44));
  auto stepper = UIStepper::create();
  stepper->setMinimumValue(1);
  stepper->setMaximumValue(20);
  stepper->setStepValue(1);
  stepper->addTarget(chooser, &AdjustViewController::secondsStepperValueChanged, UIControlEventValueChanged);
  // The stepper exists before loadView, so setSeconds can move it before the view is loaded.
  chooser->secondsStepper_ = stepper;
  return chooser;
}

void AdjustViewController::loadView() {
  auto view = UIView::create();
  view->setBackgroundColor(UIAppearance::shared().backgroundColor());
  secondsStepper_->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->addSubview(secondsStepper_);
  NSLayoutConstraint::activateConstraints({
      secondsStepper_->centerXAnchor().constraintEqualToAnchor(view->centerXAnchor()),
      secondsStepper_->centerYAnchor().constraintEqualToAnchor(view->centerYAnchor()),
  });
  setView(view);
}

void AdjustViewController::setSeconds(long seconds) {
  seconds_ = seconds;
  secondsStepper_->setValue(static_cast<double>(seconds));
}

void AdjustViewController::secondsStepperValueChanged() {
  // The stepper reports a double; lround turns, for example, 7.0 into 7.
  seconds_ = std::lround(secondsStepper_->value());
  if (auto d = delegate_.lock()) d->secondsDidChange(*this, seconds_);
}

std::optional<UIModalPresentationStyle> AdjustViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // None asks for no adaptation, so a compact width keeps the popover presentation.
  return UIModalPresentationStyle::None;
}
