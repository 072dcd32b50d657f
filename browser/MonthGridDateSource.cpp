/*
 * Converts the store's per-month counting table into the grid's shape and builds the month and day
 * keys from a date. Both keys are taken in the calendar passed in.
 */
#include "browser/MonthGridDateSource.h"

MonthGridDateSource MonthGridDateSourceFromRecords(const RecordsManager::RecordsDictionary& records) {
  MonthGridDateSource source;
  // Each month gets a fresh day table copied from the store's entry, so later in-place changes to
  // a shared table leave the store untouched.
  for (const auto& [month, days] : records) source[month] = std::make_shared<MonthGridDayTable>(days);
  return source;
}

NSDateComponents MonthGridMonthKey(const NSCalendar& calendar, NSDate date) {
  return calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth, date);
}

NSDateComponents MonthGridDayKey(const NSCalendar& calendar, NSDate date) {
  return calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, date);
}
