#pragma once
#include "library/RecordItem.h"
#include "library/Reminder.h"

class ReminderViewController;

// Gets the saved reminder once the editor's popover has gone; adds or changes the item's reminder.
class ReminderViewControllerDelegate {
 public:
  virtual ~ReminderViewControllerDelegate() = default;
  virtual void addReminder(ReminderViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) = 0;
  virtual void modifyReminder(ReminderViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) = 0;
};
