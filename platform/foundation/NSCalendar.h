#pragma once
// Calendar arithmetic in a locale and time zone (ICU calendars; Gregorian unless the locale names
// another calendar through "@calendar=..."). Weekdays count 1 = Sunday ... 7 = Saturday; months
// 1 = January. Adding months or years clamps the day to the target month (Jan 31 + 1 month = Feb 28
// or 29). Date results are null when ICU cannot compute them (the failure is logged).
//
// Value type. Each call works on its own copy of a cached ICU calendar, so a calendar may be used
// from several threads at once.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

inline constexpr const char* NSCalendarIdentifierGregorian = "gregorian";

class NSCalendar {
 public:
  // A calendar that follows the current locale and default time zone until they are set.
  explicit NSCalendar(std::string identifier) : identifier_(std::move(identifier)) {}

  // The user's calendar with the current locale and time zone of this moment.
  static NSCalendar currentCalendar();
  // Like currentCalendar, but keeps following the current locale and time zone as they change.
  static NSCalendar autoupdatingCurrentCalendar();

  const std::string& calendarIdentifier() const { return identifier_; }
  NSLocale locale() const;
  void setLocale(const NSLocale& locale) { locale_ = locale; }
  NSTimeZone timeZone() const;
  void setTimeZone(const NSTimeZone& zone) { timeZone_ = zone; }
  // The weekday a week starts on (1 Sunday, 2 Monday); the locale's unless set.
  NSInteger firstWeekday() const;
  void setFirstWeekday(NSInteger weekday) { firstWeekday_ = weekday; }
  NSInteger minimumDaysInFirstWeek() const;
  void setMinimumDaysInFirstWeek(NSInteger days) { minimumDays_ = days; }

  // Fields of `date` named by `units` (an OR of NSCalendarUnit); the others stay undefined.
  NSDateComponents components(NSUInteger units, NSDate date) const;
  NSInteger component(NSCalendarUnit unit, NSDate date) const;
  // The difference from `from` to `to` in the given units, largest unit first.
  NSDateComponents components(NSUInteger units, NSDate from, NSDate to) const;

  // Undefined fields take their smallest value (year 1, month 1, day 1, midnight). Fields out of
  // range roll over (day 0 is the last day of the previous month).
  std::optional<NSDate> dateFromComponents(const NSDateComponents& components) const;
  std::optional<NSDate> dateByAddingComponents(const NSDateComponents& components, NSDate date) const;
  std::optional<NSDate> dateByAddingUnit(NSCalendarUnit unit, NSInteger value, NSDate date) const;

  // First instant of the day holding `date` (later than midnight where midnight is skipped).
  NSDate startOfDayForDate(NSDate date) const;
  bool isDate(NSDate a, NSDate sameDayAs) const;
  bool isDateInToday(NSDate date) const;
  bool isDateInYesterday(NSDate date) const;
  bool isDateInTomorrow(NSDate date) const;

  // Range of values `smaller` takes within the `larger` unit holding `date`: days in month or year,
  // months in year, weekdays in a week, weeks of a month or year, hours, minutes, seconds.
  // {NSNotFound, 0} for other pairs.
  NSRange rangeOfUnit(NSCalendarUnit smaller, NSCalendarUnit larger, NSDate date) const;
  // Position (from 1) of the `smaller` unit holding `date` within `larger`: day in month or year,
  // month in year, weekday/day in week (counted from firstWeekday), week in month, hour in day.
  // NSNotFound for other pairs.
  NSInteger ordinalityOfUnit(NSCalendarUnit smaller, NSCalendarUnit larger, NSDate date) const;

  // Symbols in the calendar's locale. Weekday lists start with Sunday; month lists with January.
  std::vector<std::string> weekdaySymbols() const;                     // "Sunday"
  std::vector<std::string> shortWeekdaySymbols() const;                // "Sun"
  std::vector<std::string> veryShortWeekdaySymbols() const;            // "S"
  std::vector<std::string> standaloneWeekdaySymbols() const;
  std::vector<std::string> shortStandaloneWeekdaySymbols() const;
  std::vector<std::string> veryShortStandaloneWeekdaySymbols() const;
  std::vector<std::string> monthSymbols() const;                       // "January"
  std::vector<std::string> shortMonthSymbols() const;                  // "Jan"
  std::vector<std::string> veryShortMonthSymbols() const;              // "J"
  std::vector<std::string> standaloneMonthSymbols() const;             // nominative where it differs
  std::vector<std::string> shortStandaloneMonthSymbols() const;

  bool operator==(const NSCalendar&) const = default;

 private:
  enum class SymbolWidth { Wide, Abbreviated, Narrow };
  std::vector<std::string> symbols(bool weekdays, bool standalone, SymbolWidth width) const;

  std::string identifier_;
  std::optional<NSLocale> locale_;
  std::optional<NSTimeZone> timeZone_;
  std::optional<NSInteger> firstWeekday_;
  std::optional<NSInteger> minimumDays_;
};
