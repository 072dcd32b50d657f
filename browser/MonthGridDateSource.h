#pragma once
// The counts the month grid shows: month key (year and month of a date) -> day table; a day table
// maps a day key (year, month and day) to the number of recordings of that day. Keys are taken in
// one calendar (the user's current one) by the code that counts and by the grid that shows them.
//
// The grid keeps its own copy of the outer table; the day tables are shared (the calendar screen
// changes a month's table in place, a week row holds it weakly), so a day table lives as long as a
// date source that holds it.
#include <map>
#include <memory>

#include "library/RecordsManager.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateComponents.h"

using MonthGridDayTable = std::map<NSDateComponents, NSInteger>;
using MonthGridDateSource = std::map<NSDateComponents, std::shared_ptr<MonthGridDayTable>>;

// The store's counting table in the shape the grid shares.
MonthGridDateSource MonthGridDateSourceFromRecords(const RecordsManager::RecordsDictionary& records);

// The two keys of `date` in `calendar`.
NSDateComponents MonthGridMonthKey(const NSCalendar& calendar, NSDate date);
NSDateComponents MonthGridDayKey(const NSCalendar& calendar, NSDate date);
