/*
 * Builds the scheduled-recording popover. create makes the container its own popover delegate and
 * the start page's delegate, then pushes a start page anchored at the current time. When the end
 * page reports, startTime dismisses the popover and passes both dates to the scheduled delegate
 * from the dismissal's completion.
 */
#include "shell/ScheduledViewController.h"

#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

ScheduledViewController::ScheduledViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<ScheduledViewController> ScheduledViewController::create() {
  auto editor = std::make_shared<ScheduledViewController>();
  editor->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = editor->popoverPresentationController()) {
    // Aliasing constructor: it shares editor's ownership count but points at its popover delegate
    // base.
    popover->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        editor, static_cast<UIPopoverPresentationControllerDelegate*>(editor.get())));
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  editor->setPreferredContentSize(CGSizeMake(320, 244));
  auto start = ScheduledRootViewController::create();
  start->setDelegate(std::shared_ptr<ScheduledRootViewControllerDelegate>(
      editor, static_cast<ScheduledRootViewControllerDelegate*>(editor.get())));
  // The start page measures its range from now: from now until one day later.
  start->setIsEnds(false, NSDate::date());
  editor->pushViewController(start, false);
  return editor;
}

void ScheduledViewController::startTime(ScheduledRootViewController&, const NSDate& start, const NSDate& end) {
  auto self = std::static_pointer_cast<ScheduledViewController>(shared_from_this());
  // A strong self keeps the editor alive until the completion has run; if the scheduled delegate
  // is gone, both dates are dropped.
  dismissViewControllerAnimated(true, [self, start, end] {
    if (auto d = self->scheduledDelegate_.lock()) d->startTime(*self, start, end);
  });
}

std::optional<UIModalPresentationStyle> ScheduledViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // None keeps the editor a popover on compact widths.
  return UIModalPresentationStyle::None;
}
