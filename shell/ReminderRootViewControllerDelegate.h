#pragma once
#include "library/RecordItem.h"
#include "library/Reminder.h"

class ReminderRootViewController;

// Told on Save: a new reminder for an item without one, else a change.
class ReminderRootViewControllerDelegate {
 public:
  virtual ~ReminderRootViewControllerDelegate() = default;
  virtual void addReminder(ReminderRootViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) = 0;
  virtual void modifyReminder(ReminderRootViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) = 0;
};
