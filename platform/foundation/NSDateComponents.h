#pragma once
// A set of calendar fields (year, month, day, ...), any of which may be undefined. Used both as a
// broken-down date and as an amount to add. Two component sets are equal when every field is, which
// makes them usable as keys (a month key holds just year and month; a day key year, month and day).
#include <compare>
#include <cstddef>
#include <functional>

#include "platform/foundation/FoundationTypes.h"

inline constexpr NSInteger NSDateComponentUndefined = NSNotFound;

// Calendar units; the values are part of stored data (repeat intervals), so they never change.
enum NSCalendarUnit : NSUInteger {
  NSCalendarUnitEra = 1u << 1,
  NSCalendarUnitYear = 1u << 2,
  NSCalendarUnitMonth = 1u << 3,
  NSCalendarUnitDay = 1u << 4,
  NSCalendarUnitHour = 1u << 5,
  NSCalendarUnitMinute = 1u << 6,
  NSCalendarUnitSecond = 1u << 7,
  NSCalendarUnitWeekday = 1u << 9,
  NSCalendarUnitWeekdayOrdinal = 1u << 10,
  NSCalendarUnitQuarter = 1u << 11,
  NSCalendarUnitWeekOfMonth = 1u << 12,
  NSCalendarUnitWeekOfYear = 1u << 13,
  NSCalendarUnitYearForWeekOfYear = 1u << 14,
  NSCalendarUnitNanosecond = 1u << 15,
};

struct NSDateComponents {
  NSInteger era = NSDateComponentUndefined;
  NSInteger year = NSDateComponentUndefined;
  NSInteger month = NSDateComponentUndefined;  // 1 = January
  NSInteger day = NSDateComponentUndefined;
  NSInteger hour = NSDateComponentUndefined;
  NSInteger minute = NSDateComponentUndefined;
  NSInteger second = NSDateComponentUndefined;
  NSInteger nanosecond = NSDateComponentUndefined;
  NSInteger weekday = NSDateComponentUndefined;  // 1 = Sunday ... 7 = Saturday
  NSInteger weekdayOrdinal = NSDateComponentUndefined;
  NSInteger quarter = NSDateComponentUndefined;
  NSInteger weekOfMonth = NSDateComponentUndefined;
  NSInteger weekOfYear = NSDateComponentUndefined;
  NSInteger yearForWeekOfYear = NSDateComponentUndefined;

  // The value of one unit (NSDateComponentUndefined when unset or not a single unit).
  NSInteger valueForComponent(NSCalendarUnit unit) const;
  void setValue(NSInteger value, NSCalendarUnit unit);

  bool operator==(const NSDateComponents&) const = default;
  // Field by field from era down, so month and day keys sort chronologically.
  auto operator<=>(const NSDateComponents&) const = default;
};

template <>
struct std::hash<NSDateComponents> {
  size_t operator()(const NSDateComponents& c) const noexcept;
};
