/*
 * Simulates user input for tests. Each call first checks what the screen would allow: a non-null
 * target, an enabled control, and a view whose every ancestor takes clicks. Only then does it call
 * the element's own input method. Calls whose handlers may be queued (alert actions, popover
 * dismissal, menu items) pump the main run loop afterwards, so their effects are visible when the
 * call returns. The presentation helpers walk the presented-controller chain from a root to reach
 * the topmost alert or popover.
 */
#include "platform/uikit/UITestDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewControllerPreviewing.h"

namespace {
// Checks the view and every superview up to the root. A single ancestor that refuses clicks blocks
// the whole subtree; a detached view is judged on itself alone.
bool takesTouches(const UIView& view) {
  for (const UIView* v = &view; v;) {
    if (!v->takesClicks()) return false;
    auto sv = v->superview();
    v = sv.get();
  }
  return true;
}
}  // namespace

size_t UITestDriver::pump() { return RunLoop::main().runUntilIdle(); }

void UITestDriver::advance(double seconds) {
  // Pumping after the clock moves lets work scheduled by the fired timers also run before
  // returning.
  RunLoop::main().advance(seconds);
  pump();
}

bool UITestDriver::tap(const std::shared_ptr<UIControl>& control) {
  if (!control || !control->isEnabled() || !takesTouches(*control)) return false;
  control->tap();
  return true;
}

bool UITestDriver::tapBarItem(const std::shared_ptr<UIBarButtonItem>& item) {
  if (!item) return false;
  // A custom view that is a UIControl gets the full checks of tap(). Any other custom view, or
  // none, falls through to the item's own tap.
  if (auto control = std::dynamic_pointer_cast<UIControl>(item->customView())) return tap(control);
  return item->tap();
}

bool UITestDriver::tapRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath) {
  if (!table || !takesTouches(*table)) return false;
  return table->tapRowAtIndexPath(indexPath);
}

bool UITestDriver::typeText(const std::shared_ptr<UITextField>& field, const std::string& text) {
  if (!field) return false;
  // A field that is already first responder skips becomeFirstResponder. A refusal there, from a
  // disabled field or from the delegate, returns false without typing anything.
  if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
  return field->typeText(text);
}

bool UITestDriver::pressReturn(const std::shared_ptr<UITextField>& field) {
  // Unlike typeText, this never makes the field first responder; it only works on a field that is
  // already editing.
  if (!field || !field->isFirstResponder()) return false;
  return field->pressReturn();
}

bool UITestDriver::dragSlider(const std::shared_ptr<UISlider>& slider, float value) {
  if (!slider || !slider->isEnabled() || !takesTouches(*slider)) return false;
  CGRect bounds = slider->bounds();
  CGRect track = slider->trackRectForBounds(bounds);
  // Both rects come from the same bounds and track, so the touch starts at the centre of the
  // current thumb and ends at the centre the thumb would have at the target value.
  CGRect thumb = slider->thumbRectForBounds(bounds, track, slider->value());
  CGRect target = slider->thumbRectForBounds(bounds, track, value);
  slider->touchDown({CGRectGetMidX(thumb), CGRectGetMidY(thumb)});
  // When the touch down did not start tracking, the drag stops here without moving or lifting.
  if (!slider->isTracking()) return false;
  slider->touchMoved({CGRectGetMidX(target), CGRectGetMidY(target)});
  slider->touchUp({CGRectGetMidX(target), CGRectGetMidY(target)});
  return true;
}

bool UITestDriver::longPress(const std::shared_ptr<UIView>& view, CGPoint point) {
  // The walk runs from the view up through its ancestors. The first enabled long-press recognizer
  // decides the result, even when it returns false; no further recognizer or ancestor is tried.
  for (auto v = view; v; v = v->superview()) {
    for (const auto& recognizer : v->gestureRecognizers()) {
      auto press = std::dynamic_pointer_cast<UILongPressGestureRecognizer>(recognizer);
      if (!press || !press->isEnabled()) continue;
      // The point is given in the original view's coordinates and is converted into those of the
      // view that owns the recognizer.
      CGPoint p = view->convertPointToView(point, v.get());
      return press->press(p);
    }
  }
  return false;
}

std::shared_ptr<UIViewController> UITestDriver::topmostViewController(const std::shared_ptr<UIViewController>& root) {
  auto top = root;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

std::shared_ptr<UIAlertController> UITestDriver::presentedAlert(const std::shared_ptr<UIViewController>& root) {
  auto top = topmostViewController(root);
  // Only a controller presented over root counts; root itself is never returned as the alert.
  if (top == root) return nullptr;
  return std::dynamic_pointer_cast<UIAlertController>(top);
}

bool UITestDriver::chooseAlertAction(const std::shared_ptr<UIViewController>& root, const std::string& title) {
  auto alert = presentedAlert(root);
  if (!alert || !alert->chooseActionWithTitle(title)) return false;
  pump();
  return true;
}

bool UITestDriver::tapOutsidePopover(const std::shared_ptr<UIViewController>& root) {
  auto top = topmostViewController(root);
  // With nothing presented, the topmost controller is root itself, and there is no popover to
  // dismiss.
  if (!top || top == root) return false;
  auto popover = top->popoverPresentationController();
  if (!popover || !popover->dismissByTappingOutside()) return false;
  pump();
  return true;
}

std::vector<std::string> UITestDriver::swipeRow(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath) {
  std::vector<std::string> titles;
  if (!table || !takesTouches(*table)) return titles;
  // The row is opened even when the returned list of titles is empty.
  for (const auto& action : table->swipeRowAtIndexPath(indexPath)) titles.push_back(action->title());
  return titles;
}

bool UITestDriver::tapRowAction(const std::shared_ptr<UITableView>& table, const NSIndexPath& indexPath,
                                const std::string& title) {
  // The swipe opens the row first. An empty result (null table, blocked touches, or no actions)
  // means there is nothing to tap.
  if (swipeRow(table, indexPath).empty()) return false;
  return table->tapRowActionWithTitle(title);
}

std::shared_ptr<UIViewController> UITestDriver::peek(const std::shared_ptr<UIViewControllerPreviewing>& context,
                                                     CGPoint point) {
  if (!context) return nullptr;
  return context->peek(point);
}

bool UITestDriver::chooseMenuItem(const std::string& title) {
  bool chosen = UIMenuController::sharedMenuController()->chooseItemWithTitle(title);
  if (chosen) pump();
  return chosen;
}
