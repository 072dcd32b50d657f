/*
 * Maps each single calendar unit to its field so components can be read and written by unit. Also
 * hashes all fourteen fields in order, so equal component sets can serve as unordered keys.
 */
#include "platform/foundation/NSDateComponents.h"

namespace {

// Returns nullptr for any value that is not exactly one listed unit, such as an OR of two units
// (Year | Month = 4 | 8 = 12) or 0.
NSInteger* field(NSDateComponents& c, NSCalendarUnit unit) {
  switch (unit) {
    case NSCalendarUnitEra: return &c.era;
    case NSCalendarUnitYear: return &c.year;
    case NSCalendarUnitMonth: return &c.month;
    case NSCalendarUnitDay: return &c.day;
    case NSCalendarUnitHour: return &c.hour;
    case NSCalendarUnitMinute: return &c.minute;
    case NSCalendarUnitSecond: return &c.second;
    case NSCalendarUnitNanosecond: return &c.nanosecond;
    case NSCalendarUnitWeekday: return &c.weekday;
    case NSCalendarUnitWeekdayOrdinal: return &c.weekdayOrdinal;
    case NSCalendarUnitQuarter: return &c.quarter;
    case NSCalendarUnitWeekOfMonth: return &c.weekOfMonth;
    case NSCalendarUnitWeekOfYear: return &c.weekOfYear;
    case NSCalendarUnitYearForWeekOfYear: return &c.yearForWeekOfYear;
  }
  return nullptr;
}

}  // namespace

NSInteger NSDateComponents::valueForComponent(NSCalendarUnit unit) const {
  // The const_cast only lets one lookup serve both methods; the pointer is only read here.
  const NSInteger* f = field(const_cast<NSDateComponents&>(*this), unit);
  return f ? *f : NSDateComponentUndefined;
}

void NSDateComponents::setValue(NSInteger value, NSCalendarUnit unit) {
  // Unknown or combined units are ignored without any change.
  if (NSInteger* f = field(*this, unit)) *f = value;
}

size_t std::hash<NSDateComponents>::operator()(const NSDateComponents& c) const noexcept {
  size_t h = 0;
  for (NSInteger v : {c.era, c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond, c.weekday,
                      c.weekdayOrdinal, c.quarter, c.weekOfMonth, c.weekOfYear, c.yearForWeekOfYear})
    h = h * 1000003u ^ std::hash<NSInteger>{}(v);
  return h;
}
