/*
 * Names time zones by identifier and asks ICU for their offsets. The default zone is a test
 * override held under a mutex, else TZ cleaned up and checked against ICU, else ICU's host zone,
 * else UTC. It is worked out again on each call, so a changed TZ is seen at once. Each offset
 * query builds an ICU zone from the stored name, so an NSTimeZone is just its string and compares
 * by it.
 */
#include "platform/foundation/NSTimeZone.h"

#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& defaultOverride() {
  static std::optional<std::string> name;
  return name;
}

bool known(const std::string& name) {
  if (name.empty()) return false;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icusupport::toUnicode(name)));
  // ICU answers an unrecognised name with a zone equal to getUnknown() rather than null, so both
  // cases are checked.
  return zone && *zone != icu::TimeZone::getUnknown();
}

std::string zoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz) {
    std::string name = tz;
    if (name.front() == ':') name.erase(0, 1);
    // After the leading ':' is gone, "/usr/share/zoneinfo/Europe/Berlin" keeps what follows the 9
    // characters of "zoneinfo/": "Europe/Berlin".
    if (const auto p = name.find("zoneinfo/"); p != std::string::npos) name = name.substr(p + 9);
    if (name == "UTC0" || name == "GMT0") name = "UTC";
    if (known(name)) return name;
  }
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (host && *host != icu::TimeZone::getUnknown()) {
    icu::UnicodeString id;
    host->getID(id);
    return icusupport::toUtf8(id);
  }
  return "UTC";
}

}  // namespace

NSTimeZone NSTimeZone::defaultTimeZone() {
  {
    // The lock covers only the read of the override; the environment and ICU are consulted outside
    // it.
    std::lock_guard lock(overrideMutex());
    if (defaultOverride()) return NSTimeZone(*defaultOverride());
  }
  return NSTimeZone(zoneFromEnvironment());
}

void NSTimeZone::setDefaultForTesting(const std::string& name) {
  {
    std::lock_guard lock(overrideMutex());
    if (name.empty())
      defaultOverride().reset();
    else
      defaultOverride() = name;
  }
  // Posted after the lock is released, so an observer that calls defaultTimeZone does not wait on
  // it.
  NSNotificationCenter::defaultCenter().postNotificationName(NSSystemTimeZoneDidChangeNotification);
}

std::optional<NSTimeZone> NSTimeZone::timeZoneWithName(const std::string& name) {
  if (!known(name)) return std::nullopt;
  return NSTimeZone(name);
}

NSTimeZone NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
  const int magnitude = seconds < 0 ? -seconds : seconds;
  char text[32];
  // -19800 gives magnitude 19800, which is 5 hours and 30 minutes: "GMT-05:30". Seconds left over
  // below a minute are dropped.
  std::snprintf(text, sizeof text, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return NSTimeZone(text);
}

int NSTimeZone::secondsFromGMTForDate(NSDate date) const {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icusupport::toUnicode(name_)));
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // false means the instant is read as UTC milliseconds. The result is raw plus daylight part,
  // e.g. 3600000 + 3600000 ms for Berlin in summer, giving 7200 s; a failed query answers 0.
  zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  if (icusupport::failed(status, "time zone offset of " + name_)) return 0;
  return (raw + dst) / 1000;
}

bool NSTimeZone::isDaylightSavingTimeForDate(NSDate date) const {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icusupport::toUnicode(name_)));
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  return !icusupport::failed(status, "time zone offset of " + name_) && dst != 0;
}
