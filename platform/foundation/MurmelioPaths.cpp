/*
 * Derives the application's folders from environment variables, the password database and user
 * defaults, and creates them with chosen permissions. Each accessor rebuilds its path from
 * homeDirectory() on every call, so nothing is cached. createStandardDirectories makes the folders
 * parent first and stops at the first one that fails. The cloud container and stale-file cleanup
 * rely on NSUserDefaults and TemporaryFiles.
 */
#include "platform/foundation/MurmelioPaths.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/TemporaryFiles.h"
#include "platform/foundation/NSUserDefaults.h"

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}

// A lone "/" is kept: "/a//" becomes "/a", but "/" stays "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // When fs::absolute fails, the given text is kept and only loses its trailing slashes.
  // Otherwise, "a/../b/" with working folder /x becomes "/x/b".
  return withoutTrailingSlash(ec ? path : p.lexically_normal().string());
}

std::string userHome() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  // Falls back to the password entry when HOME is unset or empty, and to the root folder when that
  // entry has no home either.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool makeFolder(const std::string& path, fs::perms mode, std::string* error) {
  std::error_code ec;
  bool created = fs::create_directories(path, ec);
  // create_directories gives false with no error for a folder that already exists, so success is
  // decided by whether the path is now a directory.
  if (ec || !fs::is_directory(path, ec)) {
    if (error) *error = path + ": " + (ec ? ec.message() : std::string("not a folder"));
    return false;
  }
  // Permissions are set only on a folder this call created, so an existing folder keeps its mode.
  if (created) fs::permissions(path, mode, fs::perm_options::replace, ec);
  return true;
}

}  // namespace

std::string MurmelioPaths::homeDirectory() {
  std::string home = environment("MURMELIO_HOME");
  if (!home.empty()) return absolute(home);
  std::string xdg = environment("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and falls through to the home-based path.
  if (!xdg.empty() && xdg.front() == '/') return withoutTrailingSlash(xdg) + "/murmelio";
  return withoutTrailingSlash(userHome()) + "/.local/share/murmelio";
}

std::string MurmelioPaths::documentsDirectory() { return homeDirectory() + "/Documents"; }
std::string MurmelioPaths::libraryDirectory() { return homeDirectory() + "/Library"; }
std::string MurmelioPaths::preferencesDirectory() { return libraryDirectory() + "/Preferences"; }
std::string MurmelioPaths::settingsFile() { return preferencesDirectory() + "/settings.plist"; }
std::string MurmelioPaths::temporaryDirectory() { return homeDirectory() + "/tmp"; }
std::string MurmelioPaths::groupContainerDirectory() { return homeDirectory() + "/group"; }
std::string MurmelioPaths::importDirectory() { return groupContainerDirectory() + "/Import"; }

std::optional<std::string> MurmelioPaths::cloudContainerDirectory() {
  std::string dir = environment("MURMELIO_CLOUD_DIR");
  // The environment variable wins, and an empty one falls through to the user default.
  if (dir.empty()) dir = NSUserDefaults::standardUserDefaults().stringForKey(kCloudDirectoryKey).value_or("");
  if (dir.empty()) return std::nullopt;
  return absolute(dir);
}

bool MurmelioPaths::createStandardDirectories(std::string* error) {
  constexpr auto shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
  constexpr auto privateOnly = fs::perms::owner_all;
  // The && chain stops at the first folder that fails, leaving that folder's reason in error. The
  // data home, Preferences and tmp are owner-only; the other folders are readable by others.
  return makeFolder(homeDirectory(), privateOnly, error) && makeFolder(documentsDirectory(), shared, error) &&
         makeFolder(libraryDirectory(), shared, error) && makeFolder(preferencesDirectory(), privateOnly, error) &&
         makeFolder(temporaryDirectory(), privateOnly, error) &&
         makeFolder(groupContainerDirectory(), shared, error) && makeFolder(importDirectory(), shared, error);
}

std::string NSTemporaryDirectory() { return MurmelioPaths::temporaryDirectory(); }

size_t MurmelioPaths::removeStaleTemporaryFiles() {
  return TemporaryFiles::removeStale();
}
