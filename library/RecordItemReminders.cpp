// The reminder members of RecordItem: the side file beside a reminder sound, the detail texts and
// the local notification that plays the sound at the reminder's time.
#include <functional>

#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/LibraryMutex.h"
#include "library/RecordItem.h"
#include "library/RecordsManager.h"
#include "library/Reminder.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/services/LocalNotificationCenter.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const char* const kKey = "Key";
const char* const kTime = "Time";
const char* const kRepeats = "Repeats";
constexpr int64_t kOneOff = -1;

// What a side file holds. `time` and `repeats` are set only for a valid file, so a damaged one
// never reads as a (daily) repeating reminder.
struct SideFile {
  PlistDictionary entries;         // as read; empty when missing or unreadable
  std::optional<std::string> key;  // "Key" when it is a non-empty text
  std::optional<NSDate> time;
  std::optional<int64_t> repeats;  // -1 one-off, else the repeat mode 0...3
};

bool isRepeatMode(int64_t mode) { return mode >= Reminder::kEveryDay && mode <= Reminder::kEveryYear; }

// Reads the side file at `path`. A missing file is silent; an unreadable one is logged by the
// reader; a damaged one is logged here when `report` is set.
SideFile readSideFile(const std::string& path, bool report) {
  SideFile out;
  PropertyList::ReadStatus status;
  PlistValue value = PropertyList::readFile(path, &status);
  if (status != PropertyList::ReadStatus::Ok) return out;
  const PlistDictionary* dict = value.dictionaryValue();
  if (!dict) {
    if (report) NSLog("Ignored the reminder file %@: it is not a dictionary", path);
    return out;
  }
  out.entries = *dict;
  auto key = value[kKey].stringValue();
  if (key && !key->empty()) out.key = std::move(key);
  auto time = value[kTime].dateValue();
  auto repeats = value[kRepeats].integerValue();
  const char* problem = nullptr;
  if (!out.key)
    problem = "\"Key\" is not a text";
  else if (!time)
    problem = "\"Time\" is not a date";
  else if (!repeats || (*repeats != kOneOff && !isRepeatMode(*repeats)))
    problem = "\"Repeats\" is not -1, 0, 1, 2 or 3";
  if (problem) {
    if (report) NSLog("Ignored the reminder file %@: %@", path, problem);
    return out;
  }
  out.time = time;
  out.repeats = repeats;
  return out;
}

NSUInteger repeatInterval(int64_t mode) {
  switch (mode) {
    case Reminder::kEveryDay: return NSCalendarUnitDay;
    case Reminder::kEveryWeek: return NSCalendarUnitWeekOfYear;
    case Reminder::kEveryMonth: return NSCalendarUnitMonth;
    case Reminder::kEveryYear: return NSCalendarUnitYear;
    default: return 0;
  }
}

// The scheduler lives on the main thread; other threads hand it their work through the main queue.
void onMainThread(std::function<void()> work) {
  if (RunLoop::main().isMainThread())
    work();
  else
    dispatch_async_main(std::move(work));
}

// Main thread only.
void cancelNotificationsWithKey(const std::string& key) {
  LocalNotificationCenter& center = LocalNotificationCenter::shared();
  for (const UILocalNotification& n : center.scheduledLocalNotifications()) {
    auto it = n.userInfo.find(kKey);
    if (it != n.userInfo.end() && fixedIsEqualToString(it->second, key)) center.cancelLocalNotification(n);
  }
}

}  // namespace

std::optional<NSDate> RecordItem::reminderTimeLocked() {
  if (!innerReminderTimeChecked_) {
    if (!isReminderLocked()) return std::nullopt;
    // Only a time that was found is kept: a sound is often registered before its side file is
    // written, and that side file must still be seen.
    SideFile side = readSideFile(reminderPropertiesPath(), true);
    innerReminderTime_ = side.time;
    innerReminderRepeats_ = static_cast<int8_t>(side.repeats.value_or(kOneOff));
    innerReminderTimeChecked_ = innerReminderTime_.has_value();
  }
  return innerReminderTime_;
}

std::optional<NSDate> RecordItem::reminderTime() {
  Lock lock(libraryMutex());
  return reminderTimeLocked();
}

std::optional<std::string> RecordItem::reminderKey() {
  Lock lock(libraryMutex());
  return readSideFile(reminderPropertiesPath(), false).key;
}

bool RecordItem::reminderRepeats() { return reminderRepeatsMode() >= 0; }

NSInteger RecordItem::reminderRepeatsMode() {
  Lock lock(libraryMutex());
  return reminderTimeLocked() ? innerReminderRepeats_ : kOneOff;
}

bool RecordItem::reminderCompleted() {
  Lock lock(libraryMutex());
  if (isFolderLocked() || !isReminderLocked() || reminderRepeats()) return false;
  auto time = reminderTimeLocked();
  if (!time || !(*time < NSDate::date())) return false;
  if (!isRead()) setIsRead(true);
  return true;
}

std::string RecordItem::displayReminerTime() {
  Lock lock(libraryMutex());
  auto time = reminderTimeLocked();
  if (!time) return "";
  const std::string date = Helper::shared().displayShortDate(*time);
  if (!reminderRepeats()) return stringWithFormat(LibraryFiles::localizedString("RemindMeAtFormat"), date);
  static const char* const kRepeatTexts[] = {"RepeatsEveryDay", "RepeatsEveryWeek", "RepeatsEveryMonth",
                                             "RepeatsEveryYear"};
  const NSInteger mode = reminderRepeatsMode();
  if (!isRepeatMode(mode)) return date;
  return stringWithFormat("%@ %@ %@", date, RecordsManager::displayComponentsSeparator(),
                          LibraryFiles::localizedString(kRepeatTexts[mode]));
}

std::string RecordItem::reminderBody() {
  Lock lock(libraryMutex());
  return stringWithFormat("%@\n%@\n%@", displayFilename(), displayDuration(), displayIntro());
}

bool RecordItem::setReminder(const Reminder& reminder, std::string* error) {
  Lock lock(libraryMutex());
  if (!isReminderLocked()) return true;
  const std::string path = reminderPropertiesPath();
  SideFile side = readSideFile(path, false);
  PlistDictionary entries = std::move(side.entries);  // other entries are kept
  entries[kKey] = side.key ? *side.key : Helper::shared().generateUUID();
  int64_t repeats = kOneOff;
  if (reminder.isRepeats()) {
    if (isRepeatMode(reminder.repeatsMode()))
      repeats = reminder.repeatsMode();
    else
      NSLog("Reminder %@ has the unknown repeat mode %@; it fires once", path, reminder.repeatsMode());
  }
  entries[kRepeats] = repeats;
  entries[kTime] = reminder.time();
  innerSideFile_.reset();
  std::string reason;
  if (!PropertyList::writeFile(path, entries, 0644, &reason)) {  // atomic
    // The earlier reminder, if any, stays scheduled: so its time and repeat mode stay shown, as
    // kept from when it was scheduled or read, else as its side file still says. Nothing is
    // shown of the one that was not saved.
    if (error) *error = reason;
    return false;
  }
  innerReminderTime_ = reminder.time();
  innerReminderRepeats_ = static_cast<int8_t>(repeats);
  innerReminderTimeChecked_ = true;
  restoreReminder();
  return true;
}

void RecordItem::restoreReminder() {
  Lock lock(libraryMutex());
  if (!isReminderLocked()) return;
  SideFile side = readSideFile(reminderPropertiesPath(), true);
  if (!side.key || !side.time) return;  // no reminder, or a damaged one (logged)
  const bool goesOn = *side.repeats >= 0 || *side.time > NSDate::date();
  std::optional<UILocalNotification> notification;
  if (goesOn) {
    notification.emplace();
    notification->userInfo = {{kKey, *side.key}};
    notification->timeZone = NSTimeZone::defaultTimeZone().name();
    notification->fireDate = *side.time;
    notification->alertBody = reminderBody();
    notification->soundName = filename();
    notification->repeatInterval = repeatInterval(*side.repeats);
  }
  // A one-off time in the past still withdraws the earlier notification of the key, so a reminder
  // edited into the past does not ring at its old time.
  onMainThread([key = *side.key, notification] {
    cancelNotificationsWithKey(key);
    if (notification) LocalNotificationCenter::shared().scheduleLocalNotification(*notification);
  });
}

void RecordItem::cancelReminder() {
  Lock lock(libraryMutex());
  if (!isReminderLocked()) return;
  auto key = reminderKey();
  if (!key) return;
  onMainThread([key = *key] { cancelNotificationsWithKey(key); });
}
