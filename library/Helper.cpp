/*
 * Library-wide helpers: unique paths with short reservations, free space of the document root,
 * locale-aware text for times, sizes, dates and counts, and file durations through the installed
 * DurationSource. uniquePath shares one process-wide reservation map, so two callers asking for
 * the same name at nearly the same time get different paths before either creates its file. The
 * formatters are function-local statics, made once and then only read; displayTime also keeps a
 * per-thread cache of its last two texts.
 */
#include "library/Helper.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "library/DurationSource.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSByteCountFormatter.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/UnicodeText.h"

namespace fs = std::filesystem;

namespace {

// uniquePath tries this many numbers before it falls back to a random suffix.
constexpr int kMaxUniqueAttempts = 10000;
// A path handed out by uniquePath stays reserved this long unless it exists sooner.
constexpr auto kReservationTime = std::chrono::seconds(5);

// Paths handed out but perhaps not yet created; guarded by mutex, which callers of prune and
// isFree must hold.
struct Reservations {
  std::mutex mutex;
  std::map<std::string, std::chrono::steady_clock::time_point> paths;

  // Drops reservations that were used (the path exists now) or have expired.
  void prune() {
    auto now = std::chrono::steady_clock::now();
    // Example: a path reserved at t and created at t+1 s is dropped at the next prune, since its
    // file now guards it; one never created is dropped after 5 s and may be handed out again.
    std::erase_if(paths, [&](const auto& entry) { return now - entry.second > kReservationTime || LibraryFiles::entryExists(entry.first); });
  }
  bool isFree(const std::string& path) const { return !paths.count(path) && !LibraryFiles::entryExists(path); }
};

Reservations& reservations() {
  static Reservations r;
  return r;
}

}  // namespace

Helper& Helper::shared() {
  static Helper helper;
  return helper;
}

// --- Shared folder and identifiers ---

std::string Helper::urlEncoding(const std::string& text) const {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Only ASCII letters and digits pass; every other byte is percent-encoded, so "a b/é" gives
    // "a%20b%2F%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// --- File utilities ---

bool Helper::createDirectoryAtPathIfNotExists(const std::string& path) const {
  std::error_code ec;
  // create_directories also makes missing parents.
  if (!LibraryFiles::entryExists(path)) {
    fs::create_directories(path, ec);
    if (ec) {
      NSLog("%@", LibraryFiles::describe(ec, path));
      return false;
    }
  }
  // An existing entry that is a file is left alone and fails here.
  if (!fs::is_directory(path, ec)) {
    NSLog("%@", LibraryFiles::describe(std::make_error_code(std::errc::not_a_directory), path));
    return false;
  }
  return true;
}

std::string Helper::validFileName(const std::string& name) const {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    // Example: "a/b:c" becomes "a-b_c".
    if (c == '/' || c == '\\' || c == '\0')
      out += '-';
    else if (c == ':')
      out += '_';
    else
      out += c;
  }
  out = LibraryFiles::fitName(out);
  // An empty result means the name cannot be used at all.
  if (out == "." || out == "..") return "";
  return out;
}

std::string Helper::uniquePath(const std::string& asked) const {
  // A name longer than the file system takes is cut first (its extension kept), or nothing could
  // ever be made under it; a numbered name is cut the same way to make room for its number.
  const size_t slashAt = asked.rfind('/');
  const size_t nameAt = slashAt == std::string::npos ? 0 : slashAt + 1;
  // Only the last component is fitted; the folder part is kept as asked.
  const std::string path = asked.substr(0, nameAt) + LibraryFiles::fitName(std::string_view(asked).substr(nameAt));
  Reservations& r = reservations();
  std::lock_guard lock(r.mutex);
  r.prune();
  auto take = [&](const std::string& candidate) {
    r.paths[candidate] = std::chrono::steady_clock::now();
    return candidate;
  };
  if (r.isFree(path)) return take(path);
  const std::string base = PathComponents::deletingPathExtension(path);  // the folder stays in front
  std::string ext = PathComponents::pathExtension(path);
  if (!ext.empty()) ext.insert(0, ".");
  const size_t slash = base.rfind('/');
  const size_t stemAt = slash == std::string::npos ? 0 : slash + 1;
  auto withSuffix = [&](const std::string& suffix) {
    // fitName shortens the stem so that stem, suffix and extension fit together. Example: with
    // "/r/Talk.m4a" taken, the loop tries "/r/Talk 1.m4a", then "/r/Talk 2.m4a".
    return base.substr(0, stemAt) + LibraryFiles::fitName(std::string_view(base).substr(stemAt), suffix + ext);
  };
  for (int n = 1; n <= kMaxUniqueAttempts; ++n) {
    std::string candidate = withSuffix(" " + displayInteger(n));
    if (r.isFree(candidate)) return take(candidate);
  }
  // After 10000 numbered names are taken, a UUID suffix is tried until one is free.
  while (true) {
    std::string candidate = withSuffix(" " + generateUUID());
    if (r.isFree(candidate)) return take(candidate);
  }
}

std::optional<uint64_t> Helper::freeSpace() const {
  const std::string root = RecordsManager::shared().documentRoot();
  struct statvfs st;
  if (::statvfs(root.c_str(), &st) != 0) {
    NSLog("%@", LibraryFiles::describe(std::error_code(errno, std::generic_category()), root));
    return std::nullopt;
  }
  // Free blocks times fragment size: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<uint64_t>(st.f_bfree) * static_cast<uint64_t>(st.f_frsize);
}

// --- Formatters ---
// Each formatter is made once (thread-safe static initialisation) and afterwards only read; a
// template takes the current locale's form when the formatter is made.

namespace {

// 0 short date, 1 month, 2 day, any other value seconds.
const NSDateFormatter& templateFormatter(int which) {
  auto make = [](const char* templ) {
    NSDateFormatter f;
    f.setLocalizedDateFormatFromTemplate(templ);
    return f;
  };
  static const NSDateFormatter shortDate = make("MMMdd");
  static const NSDateFormatter month = make("yyyyMMM");
  static const NSDateFormatter day = make("yyyyMMMdd");
  static const NSDateFormatter seconds = [] {
    NSDateFormatter f;
    f.setLocalizedDateFormatFromTemplate("ss");
    // In UTC, the seconds field of NSDate(seconds) does not depend on the local zone.
    f.setTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(0));
    return f;
  }();
  switch (which) {
    case 0: return shortDate;
    case 1: return month;
    case 2: return day;
    default: return seconds;
  }
}

// Pads to two digits: 3 gives "03", 125 stays "125".
std::string twoDigits(int64_t value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string Helper::displayTime(double seconds) const {
  static const std::string minus = NSNumberFormatter().minusSign();
  double magnitude = std::fabs(seconds);
  if (!std::isfinite(magnitude)) magnitude = 0;
  // NaN or infinity shows as 00:00.
  auto total = static_cast<int64_t>(std::llround(magnitude));
  // The form follows the unrounded time: one that rounds up to an hour still reads 59:59.
  const bool hours = magnitude >= 3600;
  // Example: 3599.6 s rounds to 3600, is clamped to 3599 and reads 59:59; 3725 s reads 01:02:05;
  // -5 s reads the locale's minus sign and 00:05.
  if (!hours) total = std::min<int64_t>(total, 3599);
  const bool negative = seconds < 0;
  // A playing recording asks a hundred times a second for its elapsed and remaining times, which
  // read the same for a second: the last two texts made on this thread are handed out again.
  struct Made {
    int64_t total = -1;
    bool hours = false, negative = false;
    std::string text;
  };
  // Two slots used in turn, so elapsed and remaining times asked alternately both hit.
  thread_local Made made[2];
  thread_local int next = 0;
  for (const Made& m : made)
    if (m.total == total && m.hours == hours && m.negative == negative) return m.text;
  std::string text;
  if (hours)
    text = twoDigits(total / 3600) + ":" + twoDigits(total / 60 % 60) + ":" + twoDigits(total % 60);
  else
    text = twoDigits(total / 60) + ":" + twoDigits(total % 60);
  if (negative) text = stringWithFormat("%@%@", minus, text);
  made[next] = {total, hours, negative, text};
  next ^= 1;
  return text;
}

std::string Helper::displaySize(uint64_t bytes) const {
  static const NSByteCountFormatter formatter(NSByteCountFormatterCountStyle::Memory);
  return formatter.stringFromByteCount(bytes);
}

std::string Helper::displayShortDate(const NSDate& date) const {
  return templateFormatter(0).stringFromDate(date) +
         stringWithFormat(" %@", NSDateFormatter::localizedStringFromDate(date, NSDateFormatterStyle::None,
                                                                           NSDateFormatterStyle::Short));
}

std::string Helper::displaySeconds(double seconds) const {
  return templateFormatter(3).stringFromDate(NSDate(seconds));
}

std::string Helper::displayMonth(const NSDate& date) const { return templateFormatter(1).stringFromDate(date); }

std::string Helper::displayDay(const NSDate& date) const { return templateFormatter(2).stringFromDate(date); }

// Before this year's 1 January the medium date is used. Otherwise a relative word ("Today") wins
// when it differs from the plain date, a date less than 604800 s (seven days) ago or in the future
// gets its weekday name, and anything older gets month and day.
std::string Helper::localizedDay(const NSDate& date) const {
  struct DayFormatters {
    NSDateFormatter relative, medium, weekday, monthDay;
  };
  static const DayFormatters f = [] {
    DayFormatters d;
    d.relative.setDateStyle(NSDateFormatterStyle::Medium);
    d.relative.setTimeStyle(NSDateFormatterStyle::None);
    d.relative.setDoesRelativeDateFormatting(true);
    d.medium.setDateStyle(NSDateFormatterStyle::Medium);
    d.medium.setTimeStyle(NSDateFormatterStyle::None);
    d.weekday.setDateFormat("EEEE");
    d.monthDay.setLocalizedDateFormatFromTemplate("MMMM d");
    return d;
  }();
  NSCalendar calendar = NSCalendar::currentCalendar();
  NSDateComponents startOfYear;
  startOfYear.year = calendar.component(NSCalendarUnitYear, NSDate::date());
  startOfYear.month = 1;
  startOfYear.day = 1;
  auto yearStart = calendar.dateFromComponents(startOfYear);
  std::string medium = f.medium.stringFromDate(date);
  // When the calendar cannot build the year start, the other rules decide.
  if (yearStart && date < *yearStart) return medium;
  std::string relative = f.relative.stringFromDate(date);
  if (relative != medium) return relative;
  if (date.timeIntervalSinceNow() > -604800) return f.weekday.stringFromDate(date);
  return f.monthDay.stringFromDate(date);
}

std::string Helper::displayInteger(int64_t value) const {
  static const NSNumberFormatter formatter = [] {
    NSNumberFormatter f;
    f.setNumberStyle(NSNumberFormatterStyle::None);
    return f;
  }();
  return formatter.stringFromInteger(value);
}

std::string Helper::displayFloat(float value) const {
  static const NSNumberFormatter formatter = [] {
    NSNumberFormatter f;
    f.setNumberStyle(NSNumberFormatterStyle::Decimal);
    return f;
  }();
  return formatter.stringFromNumber(value);
}

std::string Helper::displayFloatFixed(float value) const {
  static const NSNumberFormatter formatter = [] {
    NSNumberFormatter f;
    f.setNumberStyle(NSNumberFormatterStyle::Decimal);
    f.setMinimumFractionDigits(2);
    f.setMaximumFractionDigits(2);
    return f;
  }();
  return formatter.stringFromNumber(value);
}

std::string Helper::recordingStringWithCount(int64_t count) const {
  // Zero, one and any other count, negatives included, pick one of three format keys.
  const char* key = count == 0 ? "NoRecordings" : count == 1 ? "RecordingCountFormat" : "RecordingsCountFormat";
  return stringWithFormat(LibraryFiles::localizedString(key), displayInteger(count));
}

NSDate Helper::minuteDate(const NSDate& date) const {
  NSCalendar calendar = NSCalendar::currentCalendar();
  auto c = calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay | NSCalendarUnitHour |
                                   NSCalendarUnitMinute,
                               date);
  // Seconds are dropped; if the calendar cannot rebuild the date, the original is returned.
  return calendar.dateFromComponents(c).value_or(date);
}

std::string Helper::displayFreeSpace() const {
  auto free = freeSpace();
  // An em dash stands in when the free space cannot be read.
  return stringWithFormat(LibraryFiles::localizedString("AvailableDiskSpaceFormat"),
                          free ? displaySize(*free) : std::string("\u2014"));
}

// --- Media ---

double Helper::realDurationWithAudioUrl(const std::string& path) const {
  // Lower-cased under the "en" locale, so "REC.AMR" gives "amr" whatever the user's locale.
  const std::string format = lowercaseString(PathComponents::pathExtension(path), "en");
  return DurationSource::current()->durationOfFile(path, format);
}
