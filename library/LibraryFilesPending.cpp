// FIXME: temporary until the foundation file manager, containers, property lists and string table land.
#include "library/LibraryFiles.h"
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include "platform/foundation/NSLog.h"
namespace fs = std::filesystem;
// Answers the folder, string-table and file-manager calls with plain file-system steps. Both
// folders lie under $MURMELIO_HOME, or under "/tmp/murmelio" when it is unset, and a string-table
// lookup gives back the key itself. moveItem refuses when anything, even a dangling link, sits at
// the target, and then renames; removeItem deletes recursively. Each failure logs through
// describe. The property-list calls read nothing and report every write as failed.
static std::string home() { const char* h = getenv("MURMELIO_HOME"); return h ? h : "/tmp/murmelio"; }
std::string LibraryFiles::documentsFolder() { return home() + "/Documents"; }
std::string LibraryFiles::libraryFolder() { return home() + "/Library"; }
std::string LibraryFiles::localizedString(const std::string& key) { return key; }
bool LibraryFiles::moveItem(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) { NSLog("%@: exists", to); return false; }
  std::error_code ec; fs::rename(from, to, ec);
  if (ec) { NSLog("%@", describe(ec, from)); return false; }
  return true;
}
bool LibraryFiles::removeItem(const std::string& path) {
  std::error_code ec; fs::remove_all(path, ec);
  if (ec) { NSLog("%@", describe(ec, path)); return false; }
  return true;
}
bool LibraryFiles::writeProperties(const std::string&, const std::map<std::string, std::string>&) { return false; }
std::optional<std::string> LibraryFiles::readProperty(const std::string&, const std::string&) { return std::nullopt; }
std::map<std::string, bool> LibraryFiles::readUnreadSet(const std::string&) { return {}; }
bool LibraryFiles::writeUnreadSet(const std::string&, const std::map<std::string, bool>&) { return false; }
