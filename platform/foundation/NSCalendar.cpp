/*
 * Implements date field extraction, calendar arithmetic, ranges and date symbols on top of ICU
 * calendars. Each operation clones a cached ICU calendar for the calendar identifier, locale and
 * time zone, and applies the optional first-weekday and minimum-days settings. It then sets the
 * calendar to the date's milliseconds since 1970 and reads or changes its fields. Unit bits are
 * translated to ICU fields, and months are converted between ICU's 0-based and the components'
 * 1-based numbering. ICU failures are logged through icusupport::failed and answered with empty
 * components, nullopt, the input date or NSNotFound.
 */
#include "platform/foundation/NSCalendar.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/NSLog.h"

namespace {

using icusupport::failed;

// The order in which components() reads units. Nanosecond and Quarter have no ICU field and are
// computed separately.
constexpr NSUInteger kUnitOrder[] = {
    NSCalendarUnitEra,        NSCalendarUnitYear,           NSCalendarUnitMonth,           NSCalendarUnitDay,
    NSCalendarUnitHour,       NSCalendarUnitMinute,         NSCalendarUnitSecond,          NSCalendarUnitNanosecond,
    NSCalendarUnitWeekday,    NSCalendarUnitWeekdayOrdinal, NSCalendarUnitQuarter,         NSCalendarUnitWeekOfMonth,
    NSCalendarUnitWeekOfYear, NSCalendarUnitYearForWeekOfYear};

// Locale id with the calendar keyword set, e.g. "de_DE@calendar=gregorian".
icu::Locale calendarLocale(const NSCalendar& calendar) {
  icu::Locale locale = icusupport::localeFor(calendar.locale().localeIdentifier());
  UErrorCode status = U_ZERO_ERROR;
  locale.setKeywordValue("calendar", calendar.calendarIdentifier().c_str(), status);
  // A failed keyword set is only logged, and the locale is returned without the calendar keyword.
  failed(status, "calendar keyword");
  return locale;
}

// Building an ICU calendar loads locale and zone data; prototypes are kept per (calendar, locale,
// zone) and cloned per call. The cache is small: few combinations occur in one process.
std::unique_ptr<icu::Calendar> makeCalendar(const NSCalendar& calendar) {
  static std::mutex mutex;
  // Never destroyed: threads still formatting dates while the process exits keep using it.
  static auto& prototypes = *new std::map<std::string, std::unique_ptr<icu::Calendar>>;
  const std::string zone = calendar.timeZone().name();
  const icu::Locale locale = calendarLocale(calendar);
  // The locale name already carries the calendar keyword, so calendar, locale and zone each
  // separate the entries.
  const std::string key = std::string(locale.getName()) + "|" + zone;
  std::unique_ptr<icu::Calendar> made;
  {
    std::lock_guard lock(mutex);
    auto found = prototypes.find(key);
    if (found == prototypes.end()) {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::Calendar> proto(
          icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icusupport::toUnicode(zone)), locale, status));
      if (failed(status, "calendar for " + key) || !proto) return nullptr;
      // Lenient, so out-of-range values set by dateFromComponents roll into neighbouring units
      // instead of failing; for example, day 32 becomes the next month.
      proto->setLenient(true);
      // Past 64 entries the whole cache is dropped rather than one entry evicted. Clones already
      // handed out stay valid.
      if (prototypes.size() >= 64) prototypes.clear();
      found = prototypes.emplace(key, std::move(proto)).first;
    }
    // Cloned under the lock, so each caller gets its own copy and may change its fields freely.
    made.reset(found->second->clone());
  }
  if (!made) return nullptr;
  return made;
}

// The calendar with its week settings applied, or null (logged).
std::unique_ptr<icu::Calendar> prepared(const NSCalendar& calendar, std::optional<NSInteger> firstWeekday,
                                        std::optional<NSInteger> minimumDays) {
  auto cal = makeCalendar(calendar);
  if (!cal) return nullptr;
  // Out-of-range settings are ignored, and the locale's own values stay.
  if (firstWeekday && *firstWeekday >= 1 && *firstWeekday <= 7)
    cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*firstWeekday));
  if (minimumDays && *minimumDays >= 1 && *minimumDays <= 7) cal->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*minimumDays));
  return cal;
}

bool setDate(icu::Calendar& cal, NSDate date) {
  UErrorCode status = U_ZERO_ERROR;
  // Converts seconds since 1970 to ICU's milliseconds.
  cal.setTime(date.timeIntervalSince1970() * 1000.0, status);
  return !failed(status, "calendar date");
}

std::optional<NSDate> dateOf(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate ms = cal.getTime(status);
  if (failed(status, "calendar time")) return std::nullopt;
  return NSDate(ms / 1000.0);
}

int32_t get(icu::Calendar& cal, UCalendarDateFields field) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t v = cal.get(field, status);
  // A failed read is logged, and its value is returned anyway.
  failed(status, "calendar field");
  return v;
}

// Nanosecond and Quarter have no ICU field and map to nullopt.
std::optional<UCalendarDateFields> icuField(NSUInteger unit) {
  switch (unit) {
    case NSCalendarUnitEra: return UCAL_ERA;
    case NSCalendarUnitYear: return UCAL_YEAR;
    case NSCalendarUnitMonth: return UCAL_MONTH;
    case NSCalendarUnitDay: return UCAL_DATE;
    case NSCalendarUnitHour: return UCAL_HOUR_OF_DAY;
    case NSCalendarUnitMinute: return UCAL_MINUTE;
    case NSCalendarUnitSecond: return UCAL_SECOND;
    case NSCalendarUnitWeekday: return UCAL_DAY_OF_WEEK;
    case NSCalendarUnitWeekdayOrdinal: return UCAL_DAY_OF_WEEK_IN_MONTH;
    case NSCalendarUnitWeekOfMonth: return UCAL_WEEK_OF_MONTH;
    case NSCalendarUnitWeekOfYear: return UCAL_WEEK_OF_YEAR;
    case NSCalendarUnitYearForWeekOfYear: return UCAL_YEAR_WOY;
    default: return std::nullopt;
  }
}

bool fitsInt32(NSInteger v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Position 1...7 of a weekday counted from the calendar's first weekday.
NSInteger weekdayPosition(icu::Calendar& cal) {
  // Example: with Monday (2) as first weekday, a Sunday (1) gives (1 - 2 + 7) % 7 + 1 = 7, and a
  // Monday gives 1.
  return (get(cal, UCAL_DAY_OF_WEEK) - cal.getFirstDayOfWeek() + 7) % 7 + 1;
}

}  // namespace

NSCalendar NSCalendar::currentCalendar() {
  // Unlike autoupdatingCurrentCalendar, this one fixes the locale and zone now, so later changes
  // to the current locale do not affect it.
  NSCalendar calendar = autoupdatingCurrentCalendar();
  calendar.locale_ = NSLocale::currentLocale();
  calendar.timeZone_ = NSTimeZone::defaultTimeZone();
  return calendar;
}

NSCalendar NSCalendar::autoupdatingCurrentCalendar() {
  const icu::Locale locale = icusupport::localeFor(NSLocale::currentLocale().localeIdentifier());
  char type[64] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = locale.getKeywordValue("calendar", type, sizeof type, status);
  // A calendar keyword in the locale id, such as "th_TH@calendar=buddhist", selects that calendar;
  // otherwise Gregorian is used.
  if (U_SUCCESS(status) && length > 0) return NSCalendar(type);
  return NSCalendar(NSCalendarIdentifierGregorian);
}

NSLocale NSCalendar::locale() const { return locale_ ? *locale_ : NSLocale::currentLocale(); }

NSTimeZone NSCalendar::timeZone() const { return timeZone_ ? *timeZone_ : NSTimeZone::defaultTimeZone(); }

NSInteger NSCalendar::firstWeekday() const {
  if (firstWeekday_) return *firstWeekday_;
  auto cal = makeCalendar(*this);
  // When no calendar can be built, the answer is 1, Sunday in ICU's numbering.
  return cal ? cal->getFirstDayOfWeek() : 1;
}

NSInteger NSCalendar::minimumDaysInFirstWeek() const {
  if (minimumDays_) return *minimumDays_;
  auto cal = makeCalendar(*this);
  return cal ? cal->getMinimalDaysInFirstWeek() : 1;
}

NSDateComponents NSCalendar::components(NSUInteger units, NSDate date) const {
  NSDateComponents out;
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, date)) return out;
  for (NSUInteger unit : kUnitOrder) {
    if (!(units & unit)) continue;
    const auto u = static_cast<NSCalendarUnit>(unit);
    if (unit == NSCalendarUnitNanosecond) {
      const double seconds = date.timeIntervalSince1970();
      // Taken from the date itself, because ICU fields stop at milliseconds. The modulo turns a
      // fraction that rounds to 1e9 into 0. Example: 10.25 s gives 250000000.
      out.nanosecond = static_cast<NSInteger>(std::llround((seconds - std::floor(seconds)) * 1e9)) % 1000000000;
    } else if (unit == NSCalendarUnitQuarter) {
      // ICU month index 4 (May in the Gregorian calendar) gives 4 / 3 + 1 = quarter 2.
      out.quarter = get(*cal, UCAL_MONTH) / 3 + 1;
    } else if (auto field = icuField(unit)) {
      // Month adds 1 to ICU's 0-based value; every other field passes through unchanged.
      out.setValue(get(*cal, *field) + (unit == NSCalendarUnitMonth ? 1 : 0), u);
    }
  }
  return out;
}

NSInteger NSCalendar::component(NSCalendarUnit unit, NSDate date) const {
  return components(unit, date).valueForComponent(unit);
}

NSDateComponents NSCalendar::components(NSUInteger units, NSDate from, NSDate to) const {
  NSDateComponents out;
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, from)) return out;
  // fieldDifference advances cal toward the target as it counts, so units go largest first and
  // each later difference is what remains. Example: Jan 1 to Mar 15 with month and day gives 2
  // months and 14 days.
  const UDate target = to.timeIntervalSince1970() * 1000.0;
  for (NSUInteger unit : {NSCalendarUnitEra, NSCalendarUnitYear, NSCalendarUnitMonth, NSCalendarUnitWeekOfYear,
                          NSCalendarUnitWeekOfMonth, NSCalendarUnitDay, NSCalendarUnitHour, NSCalendarUnitMinute,
                          NSCalendarUnitSecond}) {
    if (!(units & unit)) continue;
    UErrorCode status = U_ZERO_ERROR;
    // Every unit in this list has an ICU field, so the dereference always has a value.
    const int32_t diff = cal->fieldDifference(target, *icuField(unit), status);
    // One failure discards every difference already found.
    if (failed(status, "calendar difference")) return NSDateComponents{};
    out.setValue(diff, static_cast<NSCalendarUnit>(unit));
  }
  if (units & NSCalendarUnitNanosecond) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate reached = cal->getTime(status);
    if (!failed(status, "calendar difference"))
      out.nanosecond = static_cast<NSInteger>(std::llround((target - reached) * 1e6));
  }
  return out;
}

std::optional<NSDate> NSCalendar::dateFromComponents(const NSDateComponents& c) const {
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal) return std::nullopt;
  // clear() drops the time the clone carries, so fields left unset take ICU's defaults.
  cal->clear();
  const auto defined = [](NSInteger v) { return v != NSDateComponentUndefined; };
  const auto set = [&](UCalendarDateFields field, NSInteger value, NSInteger fallback) -> bool {
    const NSInteger v = defined(value) ? value : fallback;
    if (!fitsInt32(v)) return false;
    cal->set(field, static_cast<int32_t>(v));
    return true;
  };
  bool ok = true;
  if (defined(c.era)) ok &= set(UCAL_ERA, c.era, 0);
  // Week-based dates are used only when a week of year is given and neither month nor day is.
  const bool byWeek = defined(c.weekOfYear) && !defined(c.month) && !defined(c.day);
  if (byWeek) {
    // yearForWeekOfYear wins over year; with neither, year 1 is used.
    ok &= set(UCAL_YEAR_WOY, defined(c.yearForWeekOfYear) ? c.yearForWeekOfYear : c.year, 1);
    ok &= set(UCAL_WEEK_OF_YEAR, c.weekOfYear, 1);
    // A missing weekday means the calendar's first weekday, so the date is the first day of that
    // week.
    ok &= set(UCAL_DAY_OF_WEEK, c.weekday, cal->getFirstDayOfWeek());
  } else {
    ok &= set(UCAL_YEAR, c.year, 1);
    // Components months are 1-based and ICU's are 0-based: month 3 sets 2.
    ok &= set(UCAL_MONTH, defined(c.month) ? c.month - 1 : 0, 0);
    // A day wins over a weekday; with neither, day 1 is used.
    if (defined(c.day) || !defined(c.weekday)) {
      ok &= set(UCAL_DATE, c.day, 1);
    } else {
      ok &= set(UCAL_DAY_OF_WEEK, c.weekday, 1);
      // Week of month wins over weekday ordinal. With neither, ordinal 1 picks the first such
      // weekday of the month.
      if (defined(c.weekOfMonth))
        ok &= set(UCAL_WEEK_OF_MONTH, c.weekOfMonth, 1);
      else
        ok &= set(UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal, 1);
    }
  }
  ok &= set(UCAL_HOUR_OF_DAY, c.hour, 0);
  ok &= set(UCAL_MINUTE, c.minute, 0);
  ok &= set(UCAL_SECOND, c.second, 0);
  // Any value outside int32 fails the whole conversion.
  if (!ok) {
    NSLog("Date components out of range");
    return std::nullopt;
  }
  auto date = dateOf(*cal);
  // Nanoseconds are added afterwards, because ICU fields stop at milliseconds.
  if (date && defined(c.nanosecond)) *date = date->dateByAddingTimeInterval(c.nanosecond / 1e9);
  return date;
}

std::optional<NSDate> NSCalendar::dateByAddingComponents(const NSDateComponents& c, NSDate date) const {
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, date)) return std::nullopt;
  const auto add = [&](UCalendarDateFields field, NSInteger amount) -> bool {
    // Undefined and zero amounts are skipped and cost no ICU call.
    if (amount == NSDateComponentUndefined || amount == 0) return true;
    if (!fitsInt32(amount)) {
      NSLog("Date components out of range");
      return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    cal->add(field, static_cast<int32_t>(amount), status);
    return !failed(status, "calendar add");
  };
  // Largest unit first, so Jan 31 + (1 month, 1 day) is Feb 28 + 1 day = Mar 1.
  const bool ok = add(UCAL_ERA, c.era) && add(UCAL_YEAR, c.year) && add(UCAL_MONTH, c.quarter == NSDateComponentUndefined ? 0 : c.quarter * 3) &&
                  add(UCAL_MONTH, c.month) && add(UCAL_WEEK_OF_YEAR, c.weekOfYear) &&
                  add(UCAL_WEEK_OF_MONTH, c.weekOfMonth) && add(UCAL_DATE, c.day) &&
                  add(UCAL_DAY_OF_WEEK, c.weekday) && add(UCAL_HOUR_OF_DAY, c.hour) && add(UCAL_MINUTE, c.minute) &&
                  add(UCAL_SECOND, c.second);
  // Each quarter was added as three months, before the months themselves. The first failing add
  // stops the chain.
  if (!ok) return std::nullopt;
  auto result = dateOf(*cal);
  if (result && c.nanosecond != NSDateComponentUndefined)
    *result = result->dateByAddingTimeInterval(c.nanosecond / 1e9);
  return result;
}

std::optional<NSDate> NSCalendar::dateByAddingUnit(NSCalendarUnit unit, NSInteger value, NSDate date) const {
  NSDateComponents c;
  // Only this one unit is set; components left undefined are skipped when adding.
  c.setValue(value, unit);
  return dateByAddingComponents(c, date);
}

NSDate NSCalendar::startOfDayForDate(NSDate date) const {
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, date)) return date;
  // Midnight in the calendar's time zone, on the same calendar day.
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  // On failure the date is returned unchanged, so isDate then compares the raw dates.
  return dateOf(*cal).value_or(date);
}

bool NSCalendar::isDate(NSDate a, NSDate sameDayAs) const {
  // Two dates are on the same day when they share a start of day in this calendar and zone.
  return startOfDayForDate(a) == startOfDayForDate(sameDayAs);
}

bool NSCalendar::isDateInToday(NSDate date) const { return isDate(date, NSDate::date()); }

bool NSCalendar::isDateInYesterday(NSDate date) const {
  // Yesterday is one calendar day before now, not 24 hours, so it follows daylight-saving shifts.
  const auto yesterday = dateByAddingUnit(NSCalendarUnitDay, -1, NSDate::date());
  return yesterday && isDate(date, *yesterday);
}

bool NSCalendar::isDateInTomorrow(NSDate date) const {
  const auto tomorrow = dateByAddingUnit(NSCalendarUnitDay, 1, NSDate::date());
  return tomorrow && isDate(date, *tomorrow);
}

NSRange NSCalendar::rangeOfUnit(NSCalendarUnit smaller, NSCalendarUnit larger, NSDate date) const {
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, date)) return {};
  const auto actualMax = [&](UCalendarDateFields field) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t v = cal->getActualMaximum(field, status);
    return failed(status, "calendar range") ? -1 : v;
  };
  const bool inWeek = larger == NSCalendarUnitWeekOfMonth || larger == NSCalendarUnitWeekOfYear;
  // Lengths depend on the given date: February 2024 gives {1, 29}.
  if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitMonth) return {1, actualMax(UCAL_DATE)};
  if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitYear) return {1, actualMax(UCAL_DAY_OF_YEAR)};
  // ICU's largest month index is 0-based, so 11 gives a length of 12.
  if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitYear) return {1, actualMax(UCAL_MONTH) + 1};
  // A week always spans seven weekday positions.
  if ((smaller == NSCalendarUnitWeekday || smaller == NSCalendarUnitDay) && inWeek) return {1, 7};
  if (smaller == NSCalendarUnitWeekOfYear && larger == NSCalendarUnitYear) return {1, actualMax(UCAL_WEEK_OF_YEAR)};
  if (smaller == NSCalendarUnitWeekOfMonth && larger == NSCalendarUnitMonth) {
    const int32_t lastDay = actualMax(UCAL_DATE);
    // Compares the week numbers of the month's first and last day. Example: weeks 1 through 6 give
    // {1, 6}.
    cal->set(UCAL_DATE, 1);
    const int32_t first = get(*cal, UCAL_WEEK_OF_MONTH);
    cal->set(UCAL_DATE, lastDay);
    const int32_t last = get(*cal, UCAL_WEEK_OF_MONTH);
    return {first, last - first + 1};
  }
  if (smaller == NSCalendarUnitHour && larger == NSCalendarUnitDay) return {0, 24};
  if (smaller == NSCalendarUnitMinute && larger == NSCalendarUnitHour) return {0, 60};
  if (smaller == NSCalendarUnitSecond && larger == NSCalendarUnitMinute) return {0, 60};
  // Unsupported unit pairs answer an empty range.
  return {};
}

NSInteger NSCalendar::ordinalityOfUnit(NSCalendarUnit smaller, NSCalendarUnit larger, NSDate date) const {
  auto cal = prepared(*this, firstWeekday_, minimumDays_);
  if (!cal || !setDate(*cal, date)) return NSNotFound;
  const bool inWeek = larger == NSCalendarUnitWeekOfMonth || larger == NSCalendarUnitWeekOfYear;
  if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitMonth) return get(*cal, UCAL_DATE);
  if (smaller == NSCalendarUnitDay && larger == NSCalendarUnitYear) return get(*cal, UCAL_DAY_OF_YEAR);
  if (smaller == NSCalendarUnitMonth && larger == NSCalendarUnitYear) return get(*cal, UCAL_MONTH) + 1;
  if ((smaller == NSCalendarUnitWeekday || smaller == NSCalendarUnitDay) && inWeek) return weekdayPosition(*cal);
  // Hours count from 1, so 00:xx is the first hour.
  if (smaller == NSCalendarUnitHour && larger == NSCalendarUnitDay) return get(*cal, UCAL_HOUR_OF_DAY) + 1;
  if (smaller == NSCalendarUnitWeekOfMonth && larger == NSCalendarUnitMonth) {
    const int32_t day = get(*cal, UCAL_DATE);
    cal->set(UCAL_DATE, 1);
    const NSInteger firstPosition = weekdayPosition(*cal);
    // firstPosition is the weekday position of the 1st. Example: the 1st at position 3 and day 10
    // give (9 + 2) / 7 + 1 = 2.
    return (day - 1 + firstPosition - 1) / 7 + 1;
  }
  // Unsupported pairs answer NSNotFound, as a failed calendar does.
  return NSNotFound;
}

std::vector<std::string> NSCalendar::symbols(bool weekdays, bool standalone, SymbolWidth width) const {
  UErrorCode status = U_ZERO_ERROR;
  // Symbols come from the locale keyed with this calendar, so a non-Gregorian calendar yields its
  // own names.
  icu::DateFormatSymbols dfs(calendarLocale(*this), status);
  if (failed(status, "date symbols")) return {};
  const auto context = standalone ? icu::DateFormatSymbols::STANDALONE : icu::DateFormatSymbols::FORMAT;
  const auto w = width == SymbolWidth::Wide          ? icu::DateFormatSymbols::WIDE
                 : width == SymbolWidth::Abbreviated ? icu::DateFormatSymbols::ABBREVIATED
                                                     : icu::DateFormatSymbols::NARROW;
  int32_t count = 0;
  const icu::UnicodeString* list = weekdays ? dfs.getWeekdays(count, context, w) : dfs.getMonths(count, context, w);
  std::vector<std::string> out;
  // ICU's weekday list is indexed by UCAL_SUNDAY (1) ...; index 0 is empty.
  for (int32_t i = weekdays ? 1 : 0; list && i < count; ++i) out.push_back(icusupport::toUtf8(list[i]));
  return out;
}

std::vector<std::string> NSCalendar::weekdaySymbols() const { return symbols(true, false, SymbolWidth::Wide); }
std::vector<std::string> NSCalendar::shortWeekdaySymbols() const { return symbols(true, false, SymbolWidth::Abbreviated); }
std::vector<std::string> NSCalendar::veryShortWeekdaySymbols() const { return symbols(true, false, SymbolWidth::Narrow); }
std::vector<std::string> NSCalendar::standaloneWeekdaySymbols() const { return symbols(true, true, SymbolWidth::Wide); }
std::vector<std::string> NSCalendar::shortStandaloneWeekdaySymbols() const {
  return symbols(true, true, SymbolWidth::Abbreviated);
}
std::vector<std::string> NSCalendar::veryShortStandaloneWeekdaySymbols() const {
  return symbols(true, true, SymbolWidth::Narrow);
}
std::vector<std::string> NSCalendar::monthSymbols() const { return symbols(false, false, SymbolWidth::Wide); }
std::vector<std::string> NSCalendar::shortMonthSymbols() const { return symbols(false, false, SymbolWidth::Abbreviated); }
std::vector<std::string> NSCalendar::veryShortMonthSymbols() const { return symbols(false, false, SymbolWidth::Narrow); }
std::vector<std::string> NSCalendar::standaloneMonthSymbols() const { return symbols(false, true, SymbolWidth::Wide); }
std::vector<std::string> NSCalendar::shortStandaloneMonthSymbols() const {
  return symbols(false, true, SymbolWidth::Abbreviated);
}
