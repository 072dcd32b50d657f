/*
 * Wraps the mix page in a navigation controller that is shown as a popover. init sets the popover
 * style first, then configures the popover controller, size and page, and shows the toolbar. The
 * item and parameter accessors pass through to the top page and return null when it is not a
 * MixRootViewController.
 */
#include "screens/MixViewController.h"

#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

// The bars come from factories, so the navigation controller is built with this app's own bar and
// toolbar classes.
MixViewController::MixViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<MixViewController> MixViewController::init() {
  auto controller = std::make_shared<MixViewController>();
  controller->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = controller->popoverPresentationController()) {
    // The delegate pointer shares ownership with the controller but points at its popover-delegate
    // base, so it cannot outlive the controller.
    popover->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        controller, static_cast<UIPopoverPresentationControllerDelegate*>(controller.get())));
    // The arrow may point only up or down, never sideways.
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  controller->setPreferredContentSize(CGSizeMake(320, 360));
  controller->pushViewController(MixRootViewController::init(), false);
  controller->setToolbarHidden(false);
  return controller;
}

// Yields null whenever the top page is not the mix page. items and params then return null, and
// setItems does nothing.
std::shared_ptr<MixRootViewController> MixViewController::mixRootViewController() const {
  return std::dynamic_pointer_cast<MixRootViewController>(topViewController());
}

MixRootViewController::Items MixViewController::items() const {
  auto root = mixRootViewController();
  return root ? root->items() : nullptr;
}

void MixViewController::setItems(MixRootViewController::Items items) {
  if (auto root = mixRootViewController()) root->setItems(std::move(items));
}

MixRootViewController::Params MixViewController::params() const {
  auto root = mixRootViewController();
  return root ? root->params() : nullptr;
}

std::optional<UIModalPresentationStyle> MixViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // Returning None for every trait change keeps the popover form in a compact width.
  return UIModalPresentationStyle::None;
}
