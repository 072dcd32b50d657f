#pragma once
// The reminder editor: a 320 × 384 popover navigation around its one page. On Save it dismisses
// itself and, once the popover has gone, hands the reminder and the item to its delegate.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "shell/ReminderRootViewController.h"
#include "shell/ReminderViewControllerDelegate.h"

class ReminderViewController : public UINavigationController,
                               public ReminderRootViewControllerDelegate,
                               public UIPopoverPresentationControllerDelegate {
 public:
  ReminderViewController();
  static std::shared_ptr<ReminderViewController> create();

  std::shared_ptr<ReminderViewControllerDelegate> reminderDelegate() const { return reminderDelegate_.lock(); }
  // Held weakly: the list that opened the editor.
  void setReminderDelegate(std::weak_ptr<ReminderViewControllerDelegate> delegate) { reminderDelegate_ = std::move(delegate); }
  RecordItem::Ptr item() const;
  void setItem(const RecordItem::Ptr& item);
  std::shared_ptr<ReminderRootViewController> page() const;

  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;
  void addReminder(ReminderRootViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) override;
  void modifyReminder(ReminderRootViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) override;

 private:
  void finish(const Reminder& reminder, bool modify);
  std::weak_ptr<ReminderViewControllerDelegate> reminderDelegate_;
};
