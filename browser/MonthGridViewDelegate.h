#pragma once
// What the month grid tells its owner. Every method is optional; the grid holds its delegate weakly.
#include <optional>

#include "platform/foundation/NSDate.h"

class MonthGridView;

class MonthGridViewDelegate {
 public:
  virtual ~MonthGridViewDelegate() = default;
  // Asked before a day is selected and for every day of a week row's month when the row is set up
  // (false disables the day's button). nullopt (not provided): every day may be selected.
  virtual std::optional<bool> shouldSelectDate(MonthGridView& /*calendarView*/, NSDate /*startOfDay*/) {
    return std::nullopt;
  }
  // A selection was taken; the date is the start of the selected day.
  virtual void didSelectDate(MonthGridView& /*calendarView*/, NSDate /*startOfDay*/) {}
  // The month title of a header row was tapped; the date is the first instant of the month.
  virtual void didSelectMonth(MonthGridView& /*calendarView*/, NSDate /*firstOfMonth*/) {}
  // The user starts to drag the grid.
  virtual void calendarViewWillBeginDragging(MonthGridView& /*calendarView*/) {}
};
