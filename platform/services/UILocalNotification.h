#pragma once
// A notification scheduled for a time, optionally repeating every calendar day, week, month or year.
#include <cstdint>
#include <map>
#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateComponents.h"

struct UILocalNotification {
  std::map<std::string, std::string> userInfo;
  NSDate fireDate;
  std::string timeZone;  // zone name the repeats are computed in; empty: the default zone
  std::string alertBody;
  std::string soundName;
  // 0 (no repeat), NSCalendarUnitDay, NSCalendarUnitWeekOfYear, NSCalendarUnitMonth or NSCalendarUnitYear.
  NSUInteger repeatInterval = 0;
  // Set by the scheduler: identifies a scheduled notification (for cancelling).
  uint64_t identifier = 0;
};
