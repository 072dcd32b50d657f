/*
 * Implements alerts and action sheets: actions, text fields (alerts only), a preferred action and
 * a focused action index, with the view built by loadView. chooseAction refuses re-entry through
 * choosing_, dismisses the controller and only then runs the action's handler. For a sheet shown
 * as a popover, fitPopoverContentSize sizes the popover from its header text and action count. A
 * tap outside such a popover chooses the cancel action or, without one, just dismisses.
 */
#include "platform/uikit/UIAlertController.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"

namespace {
// Text fields are 16 narrower, so they sit 8 in from each side.
constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kFieldHeight = 30;
}  // namespace

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
  // Alerts sit over the presenter without covering it; sheets are popovers where there is room.
  setModalPresentationStyle(style == UIAlertControllerStyle::ActionSheet ? UIModalPresentationStyle::Popover
                                                                        : UIModalPresentationStyle::OverFullScreen);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(const std::string& title,
                                                                               const std::string& message,
                                                                               UIAlertControllerStyle preferredStyle) {
  auto alert = std::make_shared<UIAlertController>(title, message, preferredStyle);
  // The tap handler is installed only when a popover controller exists, and it holds the alert
  // weakly; once the alert is gone the tap does nothing.
  if (auto popover = alert->popoverPresentationController()) {
    std::weak_ptr<UIAlertController> weak = alert;
    popover->setTapOutsideHandler([weak] {
      auto self = weak.lock();
      if (!self) return;
      for (const auto& action : self->actions_)
        if (action->style() == UIAlertActionStyle::Cancel) {
          self->chooseAction(action);
          return;
        }
      self->dismissViewControllerAnimated(true);
    });
  }
  return alert;
}

void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
  if (!action) return;
  // A second Cancel action is reported through UIKitFail and not added.
  if (action->style() == UIAlertActionStyle::Cancel &&
      std::any_of(actions_.begin(), actions_.end(),
                  [](const auto& a) { return a->style() == UIAlertActionStyle::Cancel; })) {
    UIKitFail("UIAlertController can only have one action with a style of Cancel");
    return;
  }
  actions_.push_back(action);
  // Once the view exists, a new action grows the fitted popover by one row.
  if (isViewLoaded()) fitPopoverContentSize();
}

std::vector<size_t> UIAlertController::actionsInDrawnOrder() const {
  std::vector<size_t> order;
  // Side by side the actions keep their order; stacked, the cancel action goes last.
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actionsSideBySide() || actions_[i]->style() != UIAlertActionStyle::Cancel) order.push_back(i);
  if (!actionsSideBySide())
    for (size_t i = 0; i < actions_.size(); ++i)
      if (actions_[i]->style() == UIAlertActionStyle::Cancel) order.push_back(i);
  return order;
}

void UIAlertController::setFocusedActionIndex(int index) {
  // Any index outside the actions becomes −1, meaning no focus, and then only a real change
  // redraws.
  if (index < -1 || index >= static_cast<int>(actions_.size())) index = -1;
  if (index == focusedAction_) return;
  focusedAction_ = index;
  if (isViewLoaded()) view()->setNeedsDisplay();
}

CGFloat UIAlertController::sheetHeaderHeight(CGFloat width) const {
  auto& measurer = TextMeasurer::current();
  CGFloat textWidth = width - 32;
  CGFloat header = 0;
  if (!title().empty())
    header += std::ceil(measurer.sizeOfText(title(), UIFont::systemFontOfSize(13, UIFontWeight::Semibold), textWidth).height) + 4;
  if (!message_.empty()) header += std::ceil(measurer.sizeOfText(message_, UIFont::systemFontOfSize(13), textWidth).height);
  // The 28 of padding applies only when there is a title or a message; with neither the header
  // height is 0.
  return header > 0 ? header + 28 : 0;
}

// An action sheet shown as a popover is as big as its header and rows, unless the presenter chose
// a size.
void UIAlertController::fitPopoverContentSize() {
  // Refits only while preferredContentSize still equals the size this method last set, so a size
  // chosen by the presenter is left alone.
  if (style_ != UIAlertControllerStyle::ActionSheet || fittedSize_ != preferredContentSize()) return;
  CGSize size{kSheetPopoverWidth, sheetHeaderHeight(kSheetPopoverWidth) + kSheetRowHeight * CGFloat(actions_.size())};
  setPreferredContentSize(size);
  fittedSize_ = size;
}

std::shared_ptr<UIAlertAction> UIAlertController::actionWithTitle(const std::string& title) const {
  for (const auto& a : actions_)
    if (a->title() == title) return a;
  return nullptr;
}

void UIAlertController::setPreferredAction(const std::shared_ptr<UIAlertAction>& action) {
  // Null is accepted and clears the preferred action; an action not in this alert is rejected.
  if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) {
    UIKitFail("The preferred action of an alert must be one of its actions");
    return;
  }
  preferredAction_ = action;
}

void UIAlertController::addTextFieldWithConfigurationHandler(const TextFieldConfiguration& configuration) {
  if (style_ != UIAlertControllerStyle::Alert) {
    UIKitFail("Text fields can only be added to an alert controller of style Alert");
    return;
  }
  auto field = UITextField::create(CGRectMake(0, 0, kAlertWidth - 16, kFieldHeight));
  textFields_.push_back(field);
  // Without a loaded view the field waits in textFields_, and loadView adds it.
  if (isViewLoaded()) view()->addSubview(field);
  if (configuration) configuration(*field);
}

void UIAlertController::loadView() {
  // For example, one field and two actions give 120 + 38 + 88 = 246.
  CGFloat height = 120 + CGFloat(textFields_.size()) * (kFieldHeight + 8) + CGFloat(actions_.size()) * 44;
  auto root = UIView::create(CGRectMake(0, 0, kAlertWidth, height));
  // Fields stack from y 80 at 38-point steps.
  CGFloat y = 80;
  for (const auto& field : textFields_) {
    field->setFrame(CGRectMake(8, y, kAlertWidth - 16, kFieldHeight));
    root->addSubview(field);
    y += kFieldHeight + 8;
  }
  setView(root);
  fitPopoverContentSize();
}

void UIAlertController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (!textFields_.empty()) textFields_.front()->becomeFirstResponder();
}

bool UIAlertController::chooseAction(const std::shared_ptr<UIAlertAction>& action) {
  // Refuses a null or disabled action, and any choice while an earlier one's dismissal is still
  // pending.
  if (!action || !action->isEnabled() || choosing_) return false;
  if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
  if (!presentingViewController()) return false;
  choosing_ = true;
  auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
  // Every field gives up focus before the dismissal starts.
  for (const auto& field : textFields_) field->resignFirstResponder();
  dismissViewControllerAnimated(true, [self, action] {
    // The flag clears only after the dismissal ends, just before the handler runs.
    self->choosing_ = false;
    if (action->handler()) action->handler()(*action);
  });
  return true;
}
