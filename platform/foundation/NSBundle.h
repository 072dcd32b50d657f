#pragma once
// The application's resources: the string table (Localizable.plist), the info values (Info.plist)
// and the files the interface loads.
//
// The resource folder is $MURMELIO_RESOURCES when set, else the source tree's resources/ when it
// exists (running from a build tree), else the installed share/murmelio. Files are read when first
// needed and again whenever the resource folder changes.
//
// Info keys: "CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString",
// "CFBundleIdentifier", "MurmelioAppGroupIdentifier" and "MurmelioDeviceModel" (the name of the
// local library root; fixed, because stored library keys begin with it).
//
// Threads: any.
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

class NSBundle {
 public:
  static NSBundle& mainBundle();

  std::string resourcePath();
  // "<resources>/<name>.<type>" when that file exists (type may be empty).
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type);

  PlistDictionary infoDictionary();
  PlistValue objectForInfoDictionaryKey(const std::string& key);
  std::string bundleIdentifier();
  std::string shortVersionString();
  std::string deviceModel();

  // The string-table text of `key`; the key itself when the table has none.
  std::string localizedStringForKey(const std::string& key);

 private:
  NSBundle() = default;
  void loadLocked();

  std::mutex mutex_;
  std::string loadedFrom_;
  bool loaded_ = false;
  PlistDictionary info_;
  PlistDictionary strings_;
};
