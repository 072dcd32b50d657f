/*
 * Finds the resource folder and serves the info values, the string table and resource paths from
 * it. Every accessor reaches loadLocked under the mutex. loadLocked rereads both property lists
 * only when the resource folder differs from the one last read, so changing MURMELIO_RESOURCES
 * while running switches tables on the next call. A missing file, or one with no dictionary,
 * leaves that table empty, and lookups then fall back to their defaults.
 */
#include "platform/foundation/NSBundle.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"

#ifndef MURMELIO_SOURCE_RESOURCES
// Empty unless the build defines it; an empty source path skips the build-tree check below.
#define MURMELIO_SOURCE_RESOURCES ""
#endif
#ifndef MURMELIO_INSTALL_RESOURCES
#define MURMELIO_INSTALL_RESOURCES ""
#endif

namespace {

std::string currentResourcePath() {
  // The environment is read on every call; only the fallback is computed once.
  if (const char* env = getenv("MURMELIO_RESOURCES"); env && *env) return env;
  // Whether the program runs from a build tree does not change while it runs: looked at once, so
  // that reading an info value costs no file check.
  static const std::string fallback = [] {
    std::error_code ec;
    const std::string source = MURMELIO_SOURCE_RESOURCES;
    if (!source.empty() && std::filesystem::exists(source + "/Info.plist", ec)) return source;
    return std::string(MURMELIO_INSTALL_RESOURCES);
  }();
  return fallback;
}

PlistDictionary readDictionary(const std::string& path) {
  PropertyList::ReadStatus status;
  PlistValue value = PropertyList::readFile(path, &status);
  if (const PlistDictionary* dict = value.dictionaryValue()) return *dict;
  // Statuses other than Missing and Ok are not logged here. In every case the table becomes empty.
  if (status == PropertyList::ReadStatus::Missing) NSLog("Resource %@ is missing", path);
  else if (status == PropertyList::ReadStatus::Ok) NSLog("Resource %@ holds no dictionary", path);
  return {};
}

}  // namespace

NSBundle& NSBundle::mainBundle() {
  static NSBundle* bundle = new NSBundle();  // never destroyed: usable during exit
  return *bundle;
}

void NSBundle::loadLocked() {
  std::string path = currentResourcePath();
  // loaded_ is needed beside loadedFrom_ because the first path may be empty, which equals the
  // initial loadedFrom_.
  if (loaded_ && path == loadedFrom_) return;
  loaded_ = true;
  loadedFrom_ = path;
  info_ = readDictionary(path + "/Info.plist");
  strings_ = readDictionary(path + "/Localizable.plist");
}

std::string NSBundle::resourcePath() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return loadedFrom_;
}

std::optional<std::string> NSBundle::pathForResource(const std::string& name, const std::string& type) {
  // Without a type no dot is added: ("Sounds", "") gives "<resources>/Sounds". The result counts
  // only if it names a regular file.
  std::string path = resourcePath() + "/" + name + (type.empty() ? "" : "." + type);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

PlistDictionary NSBundle::infoDictionary() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return info_;
}

PlistValue NSBundle::objectForInfoDictionaryKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = info_.find(key);
  return it == info_.end() ? PlistValue() : it->second;
}

std::string NSBundle::bundleIdentifier() {
  return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue().value_or("");
}

std::string NSBundle::shortVersionString() {
  return objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue().value_or("");
}

std::string NSBundle::deviceModel() {
  // Unlike the other info values, a missing model answers "Computer" instead of an empty string.
  return objectForInfoDictionaryKey("MurmelioDeviceModel").stringValue().value_or("Computer");
}

std::string NSBundle::localizedStringForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto it = strings_.find(key);
  if (it == strings_.end()) return key;
  // An entry that is not a string also answers the key itself.
  return it->second.stringValue().value_or(key);
}
