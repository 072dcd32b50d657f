/*
 * Keeps the application's local notification schedule in two parallel vectors: each notification
 * with its first fire date, and at the same index its next fire date. Scheduling and cancelling
 * change both vectors, write the whole schedule to a property list through save, and then re-arm
 * one main run loop timer for the earliest next date. When that timer fires, fireDue hands each
 * due notification to the delivery handler. It then moves a repeating one past now through
 * nextFireDate, or drops a one-off one. start runs load before fireDue, so what is stored is
 * restored first.
 */
#include "platform/services/LocalNotificationCenter.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/NSTimeZone.h"

namespace {

// Only these four calendar units repeat; any other value, zero included, makes the notification a
// one-off.
bool isRepeatUnit(NSUInteger unit) {
  return unit == NSCalendarUnitDay || unit == NSCalendarUnitWeekOfYear || unit == NSCalendarUnitMonth ||
         unit == NSCalendarUnitYear;
}

// Uses the notification's named time zone when that name is known, otherwise the current
// calendar's zone, so calendar steps follow that zone's clock.
NSCalendar calendarFor(const UILocalNotification& n) {
  NSCalendar calendar = NSCalendar::currentCalendar();
  if (!n.timeZone.empty()) {
    if (auto zone = NSTimeZone::timeZoneWithName(n.timeZone)) calendar.setTimeZone(*zone);
  }
  return calendar;
}

}  // namespace

// Created on first use and never deleted.
LocalNotificationCenter& LocalNotificationCenter::shared() {
  static LocalNotificationCenter* center = new LocalNotificationCenter();
  return *center;
}

std::optional<NSDate> LocalNotificationCenter::nextFireDate(const UILocalNotification& n, NSDate after) {
  // A first time still after `after` is the answer whatever the repeat.
  if (n.fireDate > after) return n.fireDate;
  if (!isRepeatUnit(n.repeatInterval)) return std::nullopt;
  NSCalendar calendar = calendarFor(n);
  NSCalendarUnit unit = static_cast<NSCalendarUnit>(n.repeatInterval);
  // A week is seven days; counting from the first time keeps the day of month of monthly and yearly
  // repeats (clamped in shorter months) instead of drifting.
  NSCalendarUnit step = unit == NSCalendarUnitWeekOfYear ? NSCalendarUnitDay : unit;
  NSInteger factor = unit == NSCalendarUnitWeekOfYear ? 7 : 1;
  // Example, daily repeat with after 10.5 days past fireDate: span / 86400 gives 10, minus 2 makes
  // k 8, and the loop tries 8, 9, 10 and 11 days, returning fireDate plus 11 days. Every candidate
  // is counted from fireDate, never from the previous one.
  double span = after.timeIntervalSince1970() - n.fireDate.timeIntervalSince1970();
  double unitSeconds = 86400.0 * (unit == NSCalendarUnitDay ? 1 : unit == NSCalendarUnitWeekOfYear ? 7
                                  : unit == NSCalendarUnitMonth ? 28 : 365);
  // Start from an estimate a little short of the answer, then step forward.
  NSInteger k = std::max<NSInteger>(1, static_cast<NSInteger>(span / unitSeconds) - 2);
  // Months use 31 days per unit so the estimate does not pass the answer in any month length.
  if (unit == NSCalendarUnitMonth) k = std::max<NSInteger>(1, static_cast<NSInteger>(span / (31 * 86400.0)) - 1);
  // At most 1000 steps are tried; a date the calendar cannot make, or no answer within them, gives
  // nothing.
  for (int guard = 0; guard < 1000; ++guard, ++k) {
    std::optional<NSDate> candidate = calendar.dateByAddingUnit(step, k * factor, n.fireDate);
    if (!candidate) return std::nullopt;
    if (*candidate > after) return candidate;
  }
  return std::nullopt;
}

UILocalNotification LocalNotificationCenter::scheduleLocalNotification(UILocalNotification n) {
  // Identifiers come from a counter that only grows; any identifier the caller set is replaced.
  n.identifier = nextIdentifier_++;
  NSDate now = NSDate::date();
  std::optional<NSDate> next = n.fireDate > now ? std::optional<NSDate>(n.fireDate) : nextFireDate(n, now);
  // A one-off whose time has passed keeps that time, so arm gives it a zero delay.
  if (!next && n.fireDate <= now) next = n.fireDate;  // already due: fires at once, like a late timer
  scheduled_.push_back(n);
  nextFire_.push_back(*next);
  save();
  arm();
  return n;
}

// Matches by identifier only; the first match leaves both vectors at the same index, and an
// unknown identifier changes and writes nothing.
void LocalNotificationCenter::cancelLocalNotification(const UILocalNotification& n) {
  for (size_t i = 0; i < scheduled_.size(); ++i) {
    if (scheduled_[i].identifier == n.identifier) {
      scheduled_.erase(scheduled_.begin() + static_cast<long>(i));
      nextFire_.erase(nextFire_.begin() + static_cast<long>(i));
      save();
      arm();
      return;
    }
  }
}

void LocalNotificationCenter::cancelAllLocalNotifications() {
  scheduled_.clear();
  nextFire_.clear();
  save();
  arm();
}

std::vector<UILocalNotification> LocalNotificationCenter::scheduledLocalNotifications() const { return scheduled_; }

// Each call replaces the in-memory schedule with the stored one and gives its notifications new
// identifiers.
void LocalNotificationCenter::start() {
  load();
  fireDue();
}

void LocalNotificationCenter::fireDue() {
  NSDate now = NSDate::date();
  std::vector<UILocalNotification> due;
  // Notifications are copied into due before a one-off is erased, so the handler calls below still
  // get them.
  for (size_t i = 0; i < scheduled_.size();) {
    if (nextFire_[i] > now) {
      ++i;
      continue;
    }
    due.push_back(scheduled_[i]);
    // Passing now skips every missed repeat: one that fell due three times while the application
    // was closed fires once and moves to its first time after now.
    if (std::optional<NSDate> next = nextFireDate(scheduled_[i], now)) {
      nextFire_[i] = *next;
      ++i;
    } else {
      scheduled_.erase(scheduled_.begin() + static_cast<long>(i));
      nextFire_.erase(nextFire_.begin() + static_cast<long>(i));
    }
  }
  if (!due.empty()) save();
  // Handlers run last, after the schedule is saved and the timer re-armed, so a handler that
  // schedules or cancels sees a consistent schedule.
  arm();
  for (const UILocalNotification& n : due) {
    if (handler_) handler_(n);
  }
}

void LocalNotificationCenter::arm() {
  if (timer_) RunLoop::main().cancel(timer_);
  timer_ = 0;
  if (nextFire_.empty()) return;
  NSDate earliest = *std::min_element(nextFire_.begin(), nextFire_.end());
  double delay = std::max(0.0, earliest.timeIntervalSinceNow());
  timer_ = RunLoop::main().schedule(delay, 0, [this] {
    // Cleared before fireDue so that arm, called from fireDue, does not cancel the timer whose
    // callback is running.
    timer_ = 0;
    fireDue();
  });
}

std::string LocalNotificationCenter::storePath() const {
  return MurmelioPaths::libraryDirectory() + "/LocalNotifications.plist";
}

void LocalNotificationCenter::load() {
  scheduled_.clear();
  nextFire_.clear();
  PropertyList::ReadStatus status;
  PlistValue stored = PropertyList::readFile(storePath(), &status);
  const PlistArray* entries = stored.arrayValue();
  if (!entries) return;  // missing, or unreadable (already logged): nothing scheduled
  for (const PlistValue& entry : *entries) {
    // An entry needs both dates; other fields fall back to empty text or zero, and only text
    // values of UserInfo are kept.
    auto fire = entry["FireDate"].dateValue();
    auto next = entry["NextFireDate"].dateValue();
    if (!fire || !next) {
      NSLog("Skipped a stored notification without dates");
      continue;
    }
    UILocalNotification n;
    n.fireDate = *fire;
    n.timeZone = entry["TimeZone"].stringValue().value_or("");
    n.alertBody = entry["AlertBody"].stringValue().value_or("");
    n.soundName = entry["SoundName"].stringValue().value_or("");
    n.repeatInterval = static_cast<NSUInteger>(entry["RepeatInterval"].integerValue().value_or(0));
    if (const PlistDictionary* info = entry["UserInfo"].dictionaryValue()) {
      for (const auto& [key, value] : *info) {
        if (auto text = value.stringValue()) n.userInfo[key] = *text;
      }
    }
    // Identifiers are not stored, so each load hands them out afresh.
    n.identifier = nextIdentifier_++;
    scheduled_.push_back(std::move(n));
    nextFire_.push_back(*next);
  }
}

void LocalNotificationCenter::save() const {
  PlistArray entries;
  for (size_t i = 0; i < scheduled_.size(); ++i) {
    const UILocalNotification& n = scheduled_[i];
    PlistDictionary info;
    for (const auto& [key, value] : n.userInfo) info[key] = value;
    entries.push_back(PlistDictionary{
        {"FireDate", n.fireDate},
        {"NextFireDate", nextFire_[i]},
        {"TimeZone", n.timeZone},
        {"AlertBody", n.alertBody},
        {"SoundName", n.soundName},
        {"RepeatInterval", static_cast<int64_t>(n.repeatInterval)},
        {"UserInfo", std::move(info)},
    });
  }
  std::string error;
  std::error_code ec;
  // The folder's error code is ignored; a write that then fails is logged below.
  std::filesystem::create_directories(MurmelioPaths::libraryDirectory(), ec);
  if (!PropertyList::writeFile(storePath(), PlistValue(std::move(entries)), 0600, &error))
    NSLog("Could not save scheduled notifications: %@", error);
}
