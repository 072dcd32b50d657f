#include "library/LibraryFiles.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UnicodeText.h"

std::string LibraryFiles::describe(const std::error_code& ec, const std::string& path) {
  return path + ": " + ec.message();
}

bool LibraryFiles::moveItem(const std::string& from, const std::string& to) {
  std::string error;
  if (NSFileManager::defaultManager().moveItemAtPath(from, to, &error)) return true;
  NSLog("%@", error);
  return false;
}

bool LibraryFiles::removeItem(const std::string& path) {
  std::string error;
  if (NSFileManager::defaultManager().removeItemAtPath(path, &error)) return true;
  NSLog("%@", error);
  return false;
}

bool LibraryFiles::writeProperties(const std::string& path, const std::map<std::string, std::string>& values) {
  PlistDictionary dict;
  for (const auto& [key, value] : values) dict[key] = value;
  return PropertyList::writeFile(path, dict);  // logs its own failure
}

std::optional<std::string> LibraryFiles::readProperty(const std::string& path, const std::string& key) {
  PropertyList::ReadStatus status;
  PlistValue value = PropertyList::readFile(path, &status);  // an invalid file is logged there
  if (status != PropertyList::ReadStatus::Ok) return std::nullopt;
  auto text = value[key].stringValue();
  if (!text) NSLog("%@: no text under %@", path, key);
  return text;
}

std::map<std::string, bool> LibraryFiles::readUnreadSet(const std::string& path) {
  std::map<std::string, bool> set;
  PlistValue value = PropertyList::readFile(path);  // missing: silent; invalid: logged there
  if (const PlistDictionary* dict = value.dictionaryValue()) {
    for (const auto& [key, entry] : *dict)
      if (entry.boolValue().value_or(false)) set[key] = true;
  } else if (!value.isNone()) {
    NSLog("%@: not a dictionary", path);
  }
  return set;
}

bool LibraryFiles::writeUnreadSet(const std::string& path, const std::map<std::string, bool>& set) {
  PlistDictionary dict;
  for (const auto& [key, unread] : set) dict[key] = unread;
  return PropertyList::writeFile(path, dict);
}

std::string LibraryFiles::documentsFolder() { return MurmelioPaths::documentsDirectory(); }

std::string LibraryFiles::libraryFolder() { return MurmelioPaths::libraryDirectory(); }

std::string LibraryFiles::localizedString(const std::string& key) { return NSLocalizedString(key); }

bool LibraryFiles::isValidUTF8(const std::string& text) { return isValidUtf8(text); }

std::string LibraryFiles::validUTF8FileName(const std::string& name) {
  if (isValidUtf8(name)) return name;
  return fitName(fromUtf16(toUtf16(name)));  // the converter puts U+FFFD for what it cannot read
}

std::string LibraryFiles::fitName(std::string_view stem, std::string_view tail) {
  if (stem.size() + tail.size() <= kMaxNameBytes) return std::string(stem).append(tail);
  if (tail.size() >= kMaxNameBytes) return prefixWithByteLength(tail, kMaxNameBytes);
  return prefixWithByteLength(stem, kMaxNameBytes - tail.size()).append(tail);
}

std::string LibraryFiles::fitName(std::string_view name) {
  // An extension longer than this is not kept whole when a name is cut.
  constexpr size_t kMaxKeptExtensionBytes = 16;
  if (name.size() <= kMaxNameBytes) return std::string(name);
  const size_t dot = name.rfind('.');
  const size_t extBytes = dot == std::string_view::npos || dot == 0 ? 0 : name.size() - dot;
  if (extBytes == 0 || extBytes > kMaxKeptExtensionBytes) return fitName(name, {});
  return fitName(name.substr(0, dot), name.substr(dot));
}

std::string LibraryFiles::trimmed(const std::string& text) { return trimWhitespaceAndNewlines(text); }

bool LibraryFiles::entryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string LibraryFiles::lowercaseASCII(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string LibraryFiles::uppercaseASCII(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::optional<std::string> LibraryFiles::realPathInside(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const fs::path top = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Component by component: "/a/bc" does not lie inside "/a/b".
  auto t = target.begin();
  for (auto r = top.begin(); r != top.end(); ++r, ++t)
    if (t == target.end() || *t != *r) return std::nullopt;
  return target.string();
}
