#include "library/Reminder.h"

#include "library/Helper.h"

Reminder Reminder::init() {
  Reminder reminder;
  reminder.time_ = Helper::shared().minuteDate(NSDate::date()).dateByAddingTimeInterval(300);
  return reminder;
}
