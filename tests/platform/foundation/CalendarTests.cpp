/*
 * Tests NSCalendar against fixed instants: splitting an instant into fields per time zone, adding
 * units with day clamping and across a daylight saving change, building dates from components with
 * rollover, using components as comparable keys, today/yesterday/tomorrow, per-locale week rules,
 * ranges, differences and localized symbols. The helpers utc() and gregorianIn() build UTC
 * instants and calendars with an explicit locale and zone, so results do not follow the machine's
 * settings. Tests that read "now" rely on the pinned time of 2026-03-14 10:15:42 UTC, which
 * RunLoop::main().advance() moves forward.
 */
#include "platform/foundation/NSCalendar.h"

#include <gtest/gtest.h>
#include <time.h>

#include "platform/foundation/RunLoop.h"
#include "tests/platform/foundation/PinnedLocale.h"
#include "tests/support/TestSupport.h"

namespace {

// timegm reads the fields as UTC whatever the local zone is; tm_year counts from 1900 and tm_mon
// from 0, so utc(2026, 3, 14) sets 126 and 2.
NSDate utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return NSDate(static_cast<double>(timegm(&t)));
}

// Locale and zone are set explicitly so that week rules, symbols and wall-clock fields depend only
// on the arguments.
NSCalendar gregorianIn(const std::string& locale, const std::string& zone) {
  NSCalendar calendar(NSCalendarIdentifierGregorian);
  calendar.setLocale(NSLocale(locale));
  calendar.setTimeZone(NSTimeZone(zone));
  return calendar;
}

// Era is left out of this mask on purpose, so the loop below can check that a unit that was not
// requested stays NSDateComponentUndefined.
constexpr NSUInteger kYMDHMSW = NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour |
                                NSCalendarUnitMinute | NSCalendarUnitSecond | NSCalendarUnitWeekday;

TEST(Calendar, ComponentsOfAnInstantFollowTheTimeZone) {
  // 23:30:05 UTC on Saturday lies close enough to midnight that zones east of UTC are already on
  // Sunday, which changes both day and weekday (Saturday 7, Sunday 1). Kolkata's +05:30 also moves
  // the minute from 30 to 0.
  const NSDate instant = utc(2026, 3, 14, 23, 30, 5);
  struct Case {
    const char* zone;
    NSInteger year, month, day, hour, minute, weekday;
  } cases[] = {
      {"UTC", 2026, 3, 14, 23, 30, 7},
      {"Europe/Berlin", 2026, 3, 15, 0, 30, 1},        // CET, already Sunday
      {"America/Los_Angeles", 2026, 3, 14, 16, 30, 7}, // PDT since March 8
      {"Asia/Kolkata", 2026, 3, 15, 5, 0, 1},          // +05:30
  };
  for (const auto& c : cases) {
    const NSDateComponents got = gregorianIn("en_US", c.zone).components(kYMDHMSW, instant);
    EXPECT_EQ(got.year, c.year) << c.zone;
    EXPECT_EQ(got.month, c.month) << c.zone;
    EXPECT_EQ(got.day, c.day) << c.zone;
    EXPECT_EQ(got.hour, c.hour) << c.zone;
    EXPECT_EQ(got.minute, c.minute) << c.zone;
    // Every zone here is offset by whole minutes, so the second is 5 in each case.
    EXPECT_EQ(got.second, 5) << c.zone;
    EXPECT_EQ(got.weekday, c.weekday) << c.zone;
    EXPECT_EQ(got.era, NSDateComponentUndefined) << "units not asked for stay undefined";
  }
}

TEST(Calendar, CurrentCalendarUsesThePinnedLocaleAndZone) {
  PinnedLocale pinned("de_DE", "Europe/Berlin");
  // The calendar takes its zone and first weekday from PinnedLocale; de_DE starts weeks on Monday,
  // so firstWeekday is 2.
  const NSCalendar calendar = NSCalendar::currentCalendar();
  EXPECT_EQ(calendar.timeZone().name(), "Europe/Berlin");
  EXPECT_EQ(calendar.firstWeekday(), 2);
  EXPECT_EQ(calendar.component(NSCalendarUnitHour, NSDate::date()), 11);  // 10:15 UTC is 11:15 CET
}

// A day that does not exist in the target month is clamped to that month's last day: Jan 31 + 1
// month gives Feb 28 in 2026 and Feb 29 in 2028. In the month-and-day case the clamped Feb 28 + 1
// day gives Mar 1. Mar 14 - 14 days steps back over the month start to Feb 28.
TEST(Calendar, AddingMonthsAndYearsClampsTheDayAndKeepsTheTime) {
  const NSCalendar calendar = gregorianIn("en_US", "UTC");
  struct Case {
    NSDate from;
    NSInteger years, months, days;
    NSDate expected;
  } cases[] = {
      {utc(2026, 1, 31, 9, 45), 0, 1, 0, utc(2026, 2, 28, 9, 45)},
      {utc(2028, 1, 31), 0, 1, 0, utc(2028, 2, 29)},       // leap year
      {utc(2028, 2, 29), 1, 0, 0, utc(2029, 2, 28)},
      {utc(2026, 3, 31), 0, -1, 0, utc(2026, 2, 28)},
      {utc(2026, 8, 31), 0, 1, 0, utc(2026, 9, 30)},
      {utc(2026, 12, 15), 0, 2, 0, utc(2027, 2, 15)},
      {utc(2026, 1, 31), 0, 1, 1, utc(2026, 3, 1)},        // month first, then the day
      {utc(2026, 3, 14), 0, 0, -14, utc(2026, 2, 28)},
  };
  for (const auto& c : cases) {
    NSDateComponents add;
    add.year = c.years;
    add.month = c.months;
    add.day = c.days;
    const auto got = calendar.dateByAddingComponents(add, c.from);
    // ASSERT ends the test before an empty optional would be dereferenced.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected) << c.from.timeIntervalSince1970() << " +" << c.years << "y " << c.months << "m "
                                << c.days << "d";
  }
}

TEST(Calendar, AddingDaysAcrossADaylightSavingChangeKeepsTheWallClock) {
  const NSCalendar calendar = gregorianIn("de_DE", "Europe/Berlin");
  // Noon CET is 11:00 UTC; noon CEST on the 29th is 10:00 UTC, so one calendar day here lasts 23
  // hours and the wall-clock hour stays 12.
  const NSDate saturdayNoon = utc(2026, 3, 28, 11);  // 12:00 CET; summer time starts on the 29th
  const auto sunday = calendar.dateByAddingUnit(NSCalendarUnitDay, 1, saturdayNoon);
  ASSERT_TRUE(sunday.has_value());
  EXPECT_EQ(sunday->timeIntervalSinceDate(saturdayNoon), 23 * 3600.0);
  EXPECT_EQ(calendar.component(NSCalendarUnitHour, *sunday), 12);
  const auto week = calendar.dateByAddingUnit(NSCalendarUnitWeekOfYear, 1, saturdayNoon);
  ASSERT_TRUE(week.has_value());
  // A week later it is still summer time, so noon CEST on Apr 4 is 10:00 UTC: this week spans 167
  // hours.
  EXPECT_EQ(*week, utc(2026, 4, 4, 10));
}

TEST(Calendar, DateFromComponentsRollsOverAndDefaultsMissingFields) {
  // Results are in Berlin time: 10:00 CET is 09:00 UTC. Day 0 of March rolls back to Feb 28, whose
  // midnight CET is Feb 27 23:00 UTC; month 13 rolls to Jan 1 2027, i.e. Dec 31 23:00 UTC.
  // Undefined day and hour default to the 1st at 00:00, and July 1 midnight CEST is June 30 22:00
  // UTC.
  const NSCalendar calendar = gregorianIn("en_US", "Europe/Berlin");
  struct Case {
    NSInteger year, month, day, hour;
    NSDate expected;
  } cases[] = {
      {2026, 3, 14, 10, utc(2026, 3, 14, 9)},
      {2026, 3, 0, 0, utc(2026, 2, 27, 23)},                        // day 0: last of February
      {2026, 13, 1, 0, utc(2026, 12, 31, 23)},                      // month 13: next January
      {2026, 7, NSDateComponentUndefined, NSDateComponentUndefined, utc(2026, 6, 30, 22)},  // CEST
  };
  for (const auto& c : cases) {
    NSDateComponents comps;
    comps.year = c.year;
    comps.month = c.month;
    comps.day = c.day;
    comps.hour = c.hour;
    const auto got = calendar.dateFromComponents(comps);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
  NSDateComponents tooBig;
  // A year of 2^40 is out of the calendar's range, so the result is empty.
  tooBig.year = NSInteger{1} << 40;
  EXPECT_FALSE(calendar.dateFromComponents(tooBig).has_value());
}

TEST(Calendar, MonthAndDayKeysAreComparableAndHashable) {
  const NSCalendar calendar = gregorianIn("en_US", "UTC");
  // Components that carry only year, month and day act as a day key: two times on the same day
  // compare and hash equal, and keys order by date, across years too.
  const NSUInteger dayUnits = NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay;
  const NSDateComponents morning = calendar.components(dayUnits, utc(2026, 3, 14, 8));
  const NSDateComponents evening = calendar.components(dayUnits, utc(2026, 3, 14, 22));
  const NSDateComponents nextDay = calendar.components(dayUnits, utc(2026, 3, 15, 1));
  EXPECT_EQ(morning, evening);
  EXPECT_EQ(std::hash<NSDateComponents>{}(morning), std::hash<NSDateComponents>{}(evening));
  EXPECT_NE(morning, nextDay);
  EXPECT_LT(morning, nextDay);
  EXPECT_LT(calendar.components(dayUnits, utc(2025, 12, 31)), morning);
  // Only year and month are set, so dateFromComponents defaults to the 1st at midnight UTC.
  const auto firstOfMonth = calendar.dateFromComponents(
      calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth, utc(2026, 3, 14, 8)));
  ASSERT_TRUE(firstOfMonth.has_value());
  EXPECT_EQ(*firstOfMonth, utc(2026, 3, 1));
}

// "Now" in Los Angeles is 03:15 PDT on the 14th, so 06:59 UTC (23:59 PDT on the 13th) is
// yesterday. The UTC case on the 12th lies two days back and matches none of the three checks.
TEST(Calendar, StartOfDayAndTodayYesterdayUseThePinnedNowInTheCalendarsZone) {
  // Now is 2026-03-14 10:15:42 UTC; 23:30 UTC on the 13th is already the 14th in Berlin.
  const NSDate lateOn13thUtc = utc(2026, 3, 13, 23, 30);
  struct Case {
    const char* zone;
    NSDate date;
    bool today, yesterday, tomorrow;
  } cases[] = {
      {"UTC", lateOn13thUtc, false, true, false},
      {"Europe/Berlin", lateOn13thUtc, true, false, false},
      {"UTC", utc(2026, 3, 14, 0, 0), true, false, false},
      {"UTC", utc(2026, 3, 15, 23, 59), false, false, true},
      {"UTC", utc(2026, 3, 12, 23, 59), false, false, false},
      {"America/Los_Angeles", utc(2026, 3, 14, 6, 59), false, true, false},  // 23:59 on the 13th
  };
  for (const auto& c : cases) {
    const NSCalendar calendar = gregorianIn("en_US", c.zone);
    EXPECT_EQ(calendar.isDateInToday(c.date), c.today) << c.zone << " " << c.date.timeIntervalSince1970();
    EXPECT_EQ(calendar.isDateInYesterday(c.date), c.yesterday) << c.zone << " " << c.date.timeIntervalSince1970();
    EXPECT_EQ(calendar.isDateInTomorrow(c.date), c.tomorrow) << c.zone << " " << c.date.timeIntervalSince1970();
  }
  // Midnight CET on the 14th is 23:00 UTC on the 13th; NSDate::date() returns the pinned now.
  EXPECT_EQ(gregorianIn("en_US", "Europe/Berlin").startOfDayForDate(NSDate::date()), utc(2026, 3, 13, 23));
  // The virtual clock moves "now": 14 hours later it is the 15th in UTC.
  RunLoop::main().advance(14 * 3600);
  // After advancing, now is 00:15:42 UTC on the 15th, so noon on the 14th has become yesterday.
  EXPECT_TRUE(gregorianIn("en_US", "UTC").isDateInYesterday(utc(2026, 3, 14, 12)));
}

// en_US weeks run Sunday to Saturday: Mar 1 is the first day of week 1 and Mar 31 (Tuesday) lies
// in week 5 (Mar 29 to Apr 4). With Monday first and a four-day minimum, the lone Sunday Mar 1 is
// week 0 and day 7 of it; weeks 0 to 5 follow, and the week of Mar 30 to 31 is the sixth, hence
// ordinality 6.
TEST(Calendar, WeeksOfAMonthDependOnTheLocalesWeekRules) {
  // March 2026 starts on a Sunday and has 31 days.
  const NSDate first = utc(2026, 3, 1, 12), last = utc(2026, 3, 31, 12);
  struct Case {
    const char* locale;
    NSInteger firstWeekday;
    NSRange weeks;
    NSInteger firstPosition, lastWeekOrdinal;
  } cases[] = {
      {"en_US", 1, {1, 5}, 1, 5},  // Sunday-first: Mar 1 opens the first of five weeks
      {"de_DE", 2, {0, 6}, 7, 6},  // Monday-first, 4-day minimum: Mar 1 ends week 0; six weeks
  };
  for (const auto& c : cases) {
    const NSCalendar calendar = gregorianIn(c.locale, "UTC");
    EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.locale;
    EXPECT_EQ(calendar.rangeOfUnit(NSCalendarUnitWeekOfMonth, NSCalendarUnitMonth, first), c.weeks) << c.locale;
    EXPECT_EQ(calendar.ordinalityOfUnit(NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, first), c.firstPosition)
        << c.locale;
    EXPECT_EQ(calendar.ordinalityOfUnit(NSCalendarUnitWeekOfMonth, NSCalendarUnitMonth, last), c.lastWeekOrdinal)
        << c.locale;
  }
  NSCalendar mondayFirst = gregorianIn("en_US", "UTC");
  // An explicit first weekday overrides the locale's, so even under en_US the Sunday Mar 1 becomes
  // the seventh day of its week.
  mondayFirst.setFirstWeekday(2);
  EXPECT_EQ(mondayFirst.ordinalityOfUnit(NSCalendarUnitWeekday, NSCalendarUnitWeekOfMonth, first), 7);
}

TEST(Calendar, DaysInMonthAndDifferences) {
  const NSCalendar calendar = gregorianIn("en_US", "UTC");
  struct Case {
    NSDate date;
    NSInteger days;
  } cases[] = {{utc(2026, 2, 10), 28}, {utc(2028, 2, 10), 29}, {utc(2026, 4, 30), 30}, {utc(2026, 12, 1), 31}};
  for (const auto& c : cases)
    EXPECT_EQ(calendar.rangeOfUnit(NSCalendarUnitDay, NSCalendarUnitMonth, c.date), (NSRange{1, c.days}));
  // Era does not fit inside a second, so the range has no location.
  EXPECT_EQ(calendar.rangeOfUnit(NSCalendarUnitEra, NSCalendarUnitSecond, utc(2026, 1, 1)).location, NSNotFound);

  // Units are used from largest to smallest: Jan 31 06:00 + 1 month clamps to Feb 28 06:00, then
  // 14 days reach Mar 14 06:00, and 4 hours reach 10:00.
  const NSDateComponents diff = calendar.components(NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour,
                                                    utc(2026, 1, 31, 6), utc(2026, 3, 14, 10));
  EXPECT_EQ(diff.month, 1);  // Jan 31 + 1 month = Feb 28
  EXPECT_EQ(diff.day, 14);
  EXPECT_EQ(diff.hour, 4);
  // A start later than the end gives a negative difference.
  EXPECT_EQ(calendar.components(NSCalendarUnitDay, utc(2026, 3, 14), utc(2026, 3, 12)).day, -2);
}

// Symbol arrays are indexed from 0 and begin with Sunday, so index 1 is Monday and index 6 is
// Saturday.
TEST(Calendar, SymbolsComeFromTheCalendarsLocale) {
  const NSCalendar en = gregorianIn("en_US", "UTC");
  const NSCalendar de = gregorianIn("de_DE", "UTC");
  ASSERT_EQ(en.weekdaySymbols().size(), 7u);
  EXPECT_EQ(en.weekdaySymbols().front(), "Sunday");
  EXPECT_EQ(en.shortWeekdaySymbols()[1], "Mon");
  EXPECT_EQ(en.veryShortWeekdaySymbols()[6], "S");
  ASSERT_EQ(en.monthSymbols().size(), 12u);
  EXPECT_EQ(en.monthSymbols()[2], "March");
  EXPECT_EQ(en.shortMonthSymbols()[11], "Dec");
  EXPECT_EQ(de.weekdaySymbols()[0], "Sonntag");
  EXPECT_EQ(de.monthSymbols()[2], "M\xC3\xA4rz");
  EXPECT_EQ(de.veryShortStandaloneWeekdaySymbols()[3], "M");
}

}  // namespace
