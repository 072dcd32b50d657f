#pragma once
// An alert (title, message, text fields, buttons) or an action sheet (a list of choices), shown
// by presenting it. Choosing an action (chooseAction / chooseActionWithTitle from the window host
// or the test driver) does nothing while the action is disabled; otherwise the alert is dismissed
// and the handler runs once the dismissal completed (from the main queue). An action sheet shown
// as a popover that is closed by a tap outside runs its cancel action the same way.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIViewController.h"

class UITextField;

enum class UIAlertControllerStyle { ActionSheet = 0, Alert = 1 };

class UIAlertController : public UIViewController {
 public:
  using TextFieldConfiguration = std::function<void(UITextField& textField)>;

  UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(const std::string& title,
                                                                     const std::string& message,
                                                                     UIAlertControllerStyle preferredStyle);

  const std::string& message() const { return message_; }
  void setMessage(const std::string& message) { message_ = message; }
  UIAlertControllerStyle preferredStyle() const { return style_; }

  // A second cancel action is a programming error (fails loudly) and is not added.
  void addAction(const std::shared_ptr<UIAlertAction>& action);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title) const;
  // The action Return triggers in the text fields (must be one of the actions).
  // The window host's Return chooses it while the alert is on top.
  // FIXME: the test driver's pressReturn in an alert's field does not choose it yet.
  const std::shared_ptr<UIAlertAction>& preferredAction() const { return preferredAction_; }
  void setPreferredAction(const std::shared_ptr<UIAlertAction>& action);

  // Alerts only; an action sheet cannot take text fields (fails loudly).
  void addTextFieldWithConfigurationHandler(const TextFieldConfiguration& configuration);
  const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

  // The action the keyboard's focus is on (drawn with a focus ring; Return and Space choose it), or
  // -1. Moved by Tab and the arrow keys through the enabled actions in the order they are drawn.
  int focusedActionIndex() const { return focusedAction_; }
  void setFocusedActionIndex(int index);
  // The actions' indexes in the order they are drawn (top to bottom, leading to trailing).
  std::vector<size_t> actionsInDrawnOrder() const;
  // Whether the actions are drawn side by side (an alert with two actions).
  bool actionsSideBySide() const { return style_ == UIAlertControllerStyle::Alert && actions_.size() == 2; }

  // An action sheet shown as a popover: its width, and the height of a row (every action, Cancel
  // last, is a row of the popover).
  static constexpr CGFloat kSheetPopoverWidth = 300;
  static constexpr CGFloat kSheetRowHeight = 57;
  // The height of the title and message above an action sheet's rows that are `width` wide (0
  // without either).
  CGFloat sheetHeaderHeight(CGFloat width) const;

  // A choice by the user. Returns whether the action was taken (present, enabled, alert shown).
  bool chooseAction(const std::shared_ptr<UIAlertAction>& action);
  bool chooseActionWithTitle(const std::string& title) { return chooseAction(actionWithTitle(title)); }

  void loadView() override;
  void viewDidAppear(bool animated) override;

 protected:
  // An action sheet in a compact width stays a sheet over the presenter (nothing is covered).
  UIModalPresentationStyle adaptivePopoverStyle() const override { return UIModalPresentationStyle::OverFullScreen; }

 private:
  void fitPopoverContentSize();

  std::string message_;
  UIAlertControllerStyle style_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::shared_ptr<UIAlertAction> preferredAction_;
  std::vector<std::shared_ptr<UITextField>> textFields_;
  bool choosing_ = false;
  int focusedAction_ = -1;
  CGSize fittedSize_;  // the popover size last fitted; another preferred size is the presenter's
};
