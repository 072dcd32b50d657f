/*
 * Keeps settings in memory under one mutex and writes the whole dictionary to the settings file
 * after each change. Lookups and changes first run ensureLoadedLocked under the lock, which
 * reloads from disk whenever the settings path differs from the one loaded. Reads look in stored
 * values, then in registered defaults, and the typed getters convert what they find. saved_
 * records whether the last save succeeded, so synchronize and removals know when a retry is due.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <strings.h>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"

namespace {

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The number a text starts with, read without regard to the locale ("12 apples" is 12).
std::optional<double> leadingNumber(const std::string& text) {
  std::string t = trimmed(text);
  const char* begin = t.data();
  // from_chars takes no leading '+', so it is skipped. Parsing stops at the first character that
  // cannot continue a number, so "12 apples" gives 12 and "apples" gives nullopt.
  if (!t.empty() && t.front() == '+') ++begin;
  double d = 0;
  auto res = std::from_chars(begin, t.data() + t.size(), d);
  if (res.ec != std::errc()) return std::nullopt;
  return d;
}

NSInteger clampToInteger(double d) {
  if (std::isnan(d)) return 0;
  // Doubles at or past this bound saturate to the integer limits instead of going through an
  // out-of-range cast; NaN gives 0.
  if (d >= 9.2233720368547758e18) return std::numeric_limits<NSInteger>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<NSInteger>::min();
  return static_cast<NSInteger>(d);
}

}  // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
  static NSUserDefaults* shared = new NSUserDefaults();  // never destroyed: usable during exit
  return *shared;
}

void NSUserDefaults::ensureLoadedLocked() {
  std::string path = MurmelioPaths::settingsFile();
  // Compared on every call, so a new data home is seen on the next access; since path_ starts
  // empty, the first access always loads.
  if (path == path_) return;
  // Another data home is another installation: nothing of the previous one carries over.
  path_ = path;
  // The values just read match the file, so nothing is waiting to be saved.
  saved_ = true;
  registered_.clear();
  PlistValue stored = PropertyList::readFile(path_);
  if (const PlistDictionary* dict = stored.dictionaryValue()) {
    values_ = *dict;
  } else {
    values_.clear();
    // A missing or unreadable file reads as none and gets no line here; only a readable list of
    // another type is reported.
    if (!stored.isNone()) NSLog("Settings file %@ holds no dictionary; starting with empty settings", path_);
  }
}

bool NSUserDefaults::saveLocked() {
  std::error_code ec;
  std::string folder = std::filesystem::path(path_).parent_path().string();
  // Permissions are set only when create_directories made the folder, so an existing folder keeps
  // its mode. Errors land in ec and are not checked here; a folder that could not be made then
  // makes writeFile fail.
  if (std::filesystem::create_directories(folder, ec))
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  // 0600 leaves the file to its owner only; a false result stays in saved_ for synchronize to
  // retry.
  saved_ = PropertyList::writeFile(path_, PlistValue(values_), 0600);
  return saved_;
}

PlistValue NSUserDefaults::lookupLocked(const std::string& key) {
  ensureLoadedLocked();
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return {};
}

PlistValue NSUserDefaults::objectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  return lookupLocked(key);
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) {
  return objectForKey(key).stringValue();
}

NSInteger NSUserDefaults::integerForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  // Integers are tried first so they keep their exact value rather than pass through a double. A
  // real 2.9 truncates to 2, and the text "true" gives 0 here, because only boolForKey reads
  // words.
  if (auto i = v.integerValue()) return *i;
  if (auto d = v.realValue()) return clampToInteger(*d);
  if (auto b = v.boolValue()) return *b ? 1 : 0;
  if (auto s = v.stringValue()) return clampToInteger(leadingNumber(*s).value_or(0));
  return 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  if (auto d = v.realValue()) return *d;
  if (auto b = v.boolValue()) return *b ? 1 : 0;
  if (auto s = v.stringValue()) return leadingNumber(*s).value_or(0);
  return 0;
}

bool NSUserDefaults::boolForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  if (auto b = v.boolValue()) return *b;
  if (auto d = v.realValue()) return *d != 0;
  if (auto s = v.stringValue()) {
    std::string t = trimmed(*s);
    // "YES" or " true " give true; other texts go by their leading number after truncation: "2" is
    // true, "0.5" and "no" are false.
    if (strcasecmp(t.c_str(), "yes") == 0 || strcasecmp(t.c_str(), "true") == 0) return true;
    return clampToInteger(leadingNumber(t).value_or(0)) != 0;
  }
  return false;
}

std::optional<PlistArray> NSUserDefaults::arrayForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  if (auto* a = v.arrayValue()) return *a;
  return std::nullopt;
}

std::optional<PlistDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  if (auto* d = v.dictionaryValue()) return *d;
  return std::nullopt;
}

std::optional<PlistData> NSUserDefaults::dataForKey(const std::string& key) {
  PlistValue v = objectForKey(key);
  if (auto* d = v.dataValue()) return *d;
  return std::nullopt;
}

void NSUserDefaults::setObject(const PlistValue& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  ensureLoadedLocked();
  if (value.isNone()) {
    // Removing an absent key saves nothing, unless the last save failed; in that case the save is
    // tried again.
    if (values_.erase(key) == 0 && saved_) return;
  } else {
    values_[key] = value;
  }
  saveLocked();
}

void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
  std::lock_guard lock(mutex_);
  ensureLoadedLocked();
  // A later registration overwrites an earlier one for the same key; stored values still win in
  // lookups.
  for (const auto& [key, value] : defaults) registered_[key] = value;
}

bool NSUserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  ensureLoadedLocked();
  // Changes are saved as they are made; only a save that failed is left to retry.
  if (saved_) return true;
  return saveLocked();
}

void NSUserDefaults::resetForTesting() {
  std::lock_guard lock(mutex_);
  // Emptying path_ makes the next access read the file again.
  path_.clear();
  values_.clear();
  registered_.clear();
  saved_ = true;
}
