/*
 * Builds the merge popover: a navigation controller that uses the shell's bar and toolbar, is its
 * own popover delegate and holds the merge page as its root. The items pass straight through to
 * that page.
 */
#include "screens/MergeViewController.h"

#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

MergeViewController::MergeViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<MergeViewController> MergeViewController::init() {
  auto controller = std::make_shared<MergeViewController>();
  // The popover style is set before the popover controller is read, and that controller is
  // configured only if one is returned. Its arrows are limited to up or down.
  controller->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = controller->popoverPresentationController()) {
    popover->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        controller, static_cast<UIPopoverPresentationControllerDelegate*>(controller.get())));
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  controller->setPreferredContentSize(CGSizeMake(320, 308));
  controller->pushViewController(MergeRootViewController::init(), false);
  controller->setToolbarHidden(false);
  return controller;
}

std::shared_ptr<MergeRootViewController> MergeViewController::mergeRootViewController() const {
  // Only the root page is pushed. If anything else is on top, this is null, items() returns null
  // and setItems does nothing.
  return std::dynamic_pointer_cast<MergeRootViewController>(topViewController());
}

MergeRootViewController::Items MergeViewController::items() const {
  auto root = mergeRootViewController();
  return root ? root->items() : nullptr;
}

void MergeViewController::setItems(MergeRootViewController::Items items) {
  if (auto root = mergeRootViewController()) root->setItems(std::move(items));
}

std::optional<UIModalPresentationStyle> MergeViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // None keeps the screen a popover in compact widths instead of letting it adapt to another
  // style.
  return UIModalPresentationStyle::None;
}
