#pragma once
// A time zone named by its IANA identifier ("Europe/Berlin", "UTC"). The default zone comes from
// TZ (":Area/City", a zoneinfo path or a zone name), else the host's zone, else UTC, unless a test
// has set one. Value type; thread-safe.
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"

// Posted (object: none) when the default time zone changes through setDefaultForTesting.
inline constexpr const char* NSSystemTimeZoneDidChangeNotification = "NSSystemTimeZoneDidChangeNotification";

class NSTimeZone {
 public:
  // Stores the name; an unknown name behaves as UTC (check with timeZoneWithName first).
  explicit NSTimeZone(std::string name) : name_(std::move(name)) {}

  static NSTimeZone defaultTimeZone();
  static NSTimeZone systemTimeZone() { return defaultTimeZone(); }
  // Sets the default zone; "" goes back to the environment. Posts NSSystemTimeZoneDidChangeNotification.
  static void setDefaultForTesting(const std::string& name);

  // Null when ICU does not know the name.
  static std::optional<NSTimeZone> timeZoneWithName(const std::string& name);
  // A fixed offset, named "GMT+hh:mm".
  static NSTimeZone timeZoneForSecondsFromGMT(int seconds);

  const std::string& name() const { return name_; }
  int secondsFromGMTForDate(NSDate date) const;
  bool isDaylightSavingTimeForDate(NSDate date) const;

  bool operator==(const NSTimeZone&) const = default;

 private:
  std::string name_;
};
