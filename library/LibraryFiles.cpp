/*
 * Implements LibraryFiles: wrappers over the file manager and property lists that log one line per
 * failure, name fitting that cuts at 255 bytes while keeping a short extension, and confined
 * opening beneath a root folder. openBeneath asks the kernel for openat2 with RESOLVE_BENEATH and
 * hands over to openBeneathByWalk when that call is missing or refuses an absolute link. The walk
 * resolves one component at a time from folder descriptors it holds, and it reads and checks every
 * link before following it. componentsOf and closeAll serve only the walk.
 */
#include "library/LibraryFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <vector>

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

// The file manager fills `error` with the reason, so the log line needs no extra text here.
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

// `status` separates an unreadable file (already logged by PropertyList) from a readable one, so
// only a missing or non-string key is logged here.
std::optional<std::string> LibraryFiles::readProperty(const std::string& path, const std::string& key) {
  PropertyList::ReadStatus status;
  PlistValue value = PropertyList::readFile(path, &status);  // an invalid file is logged there
  if (status != PropertyList::ReadStatus::Ok) return std::nullopt;
  auto text = value[key].stringValue();
  if (!text) NSLog("%@: no text under %@", path, key);
  return text;
}

// Only entries whose value is true enter the set; false or non-boolean values are dropped, so the
// map holds unread keys only.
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

// The UTF-16 round trip can make the name longer, because U+FFFD takes three bytes where one
// invalid byte stood, so the result is fitted again.
std::string LibraryFiles::validUTF8FileName(const std::string& name) {
  if (isValidUtf8(name)) return name;
  return fitName(fromUtf16(toUtf16(name)));  // the converter puts U+FFFD for what it cannot read
}

// Example: a 250-byte stem and the tail " 2.m4a" (6 bytes) make 256 bytes, so the stem is cut to
// at most 249 bytes. A tail of 255 bytes or more drops the stem entirely.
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
  // A dot at position 0 (".profile") is no extension, so such a name is cut at its end like one
  // without a dot.
  const size_t extBytes = dot == std::string_view::npos || dot == 0 ? 0 : name.size() - dot;
  // Example: a 300-byte name ending ".m4a" keeps ".m4a" and cuts its stem to 251 bytes; with a
  // 20-byte extension the whole name is cut at its end instead.
  if (extBytes == 0 || extBytes > kMaxKeptExtensionBytes) return fitName(name, {});
  return fitName(name.substr(0, dot), name.substr(dot));
}

std::string LibraryFiles::trimmed(const std::string& text) { return trimWhitespaceAndNewlines(text); }

bool LibraryFiles::entryExists(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, which is why a dangling link counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

// Bytes outside A–Z, including every byte of a multi-byte UTF-8 character, pass through unchanged.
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
  // canonical fails for a path that does not exist, which gives nullopt.
  const fs::path target = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const fs::path top = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Component by component: "/a/bc" does not lie inside "/a/b".
  auto t = target.begin();
  // Example: with top "/a/b", target "/a/bc" fails at "b" against "bc", while target "/a/b" itself
  // matches every component and is returned.
  for (auto r = top.begin(); r != top.end(); ++r, ++t)
    if (t == target.end() || *t != *r) return std::nullopt;
  return target.string();
}

namespace {

// Empty pieces from leading, trailing or doubled slashes are dropped: "/a//b/" gives "a", "b", and
// "" gives no parts.
std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) parts.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return parts;
}

// Closes the folder descriptors of a walk, keeping errno.
void closeAll(std::vector<int>& folders) {
  const int saved = errno;
  for (int fd : folders) ::close(fd);
  folders.clear();
  errno = saved;
}

}  // namespace

int LibraryFiles::openBeneath(const std::string& root, const std::string& relative, int flags) {
  // The root is held as an O_PATH descriptor, so everything after this is resolved against this
  // folder even if its path is renamed meanwhile.
  const int top = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return -1;
  open_how how{};
  how.flags = uint64_t(flags | O_CLOEXEC);
  // RESOLVE_BENEATH fails with EXDEV on ".." above the root or an absolute link;
  // RESOLVE_NO_MAGICLINKS refuses /proc-style links.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string path = relative.empty() ? "." : relative;
  long fd = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {  // EAGAIN: a rename raced a ".." on the way
    fd = ::syscall(SYS_openat2, top, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  // close may overwrite errno, so the openat2 result is kept first.
  const int saved = errno;
  ::close(top);
  if (fd >= 0) return int(fd);
  // ENOSYS: an older kernel. EXDEV: also an absolute link, which the walk follows when it stays inside.
  if (saved == ENOSYS || saved == EXDEV) return openBeneathByWalk(root, relative, flags);
  errno = saved;
  return -1;
}

int LibraryFiles::openBeneathByWalk(const std::string& root, const std::string& relative, int flags) {
  std::vector<int> folders;  // the folders on the way, the root first: ".." goes back along them
  const int top = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return -1;
  folders.push_back(top);
  char real[PATH_MAX];
  // The absolute-link check compares against this resolved root text; when realpath fails, the
  // text as given is used.
  const std::string rootReal = ::realpath(root.c_str(), real) ? real : root;
  std::deque<std::string> todo = componentsOf(relative);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.front();
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // Only the root is held, so ".." would climb out of it.
      if (folders.size() == 1) {
        closeAll(folders);
        errno = EXDEV;
        return -1;
      }
      ::close(folders.back());
      folders.pop_back();
      continue;
    }
    const bool last = todo.empty();
    // O_NOFOLLOW makes a link fail (ELOOP, or ENOTDIR for the O_DIRECTORY step), so every link
    // reaches the readlinkat check below instead of being followed by the kernel.
    const int fd = ::openat(folders.back(), name.c_str(),
                            last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd >= 0) {
      if (last) {
        closeAll(folders);
        return fd;
      }
      folders.push_back(fd);
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) {
      closeAll(folders);
      return -1;
    }
    // A link (or not a folder): its target is read and walked in its place.
    const int refused = errno;
    char target[PATH_MAX];
    // A plain file met with ENOTDIR is not a link, so readlinkat fails and the first errno is
    // restored.
    const ssize_t n = ::readlinkat(folders.back(), name.c_str(), target, sizeof target - 1);
    // More than 40 links read in one walk ends with ELOOP.
    if (n <= 0 || ++links > 40) {
      closeAll(folders);
      errno = n <= 0 ? refused : ELOOP;
      return -1;
    }
    std::string to(target, size_t(n));
    if (to[0] == '/') {
      // Example: with rootReal "/data/lib", "/data/lib/x" passes and becomes "/x", walked again
      // from the root; "/data/library" fails the "/data/lib/" compare.
      if (to != rootReal && to.compare(0, rootReal.size() + 1, rootReal + "/") != 0) {
        closeAll(folders);
        errno = EXDEV;
        return -1;
      }
      to.erase(0, rootReal.size());
      while (folders.size() > 1) {
        ::close(folders.back());
        folders.pop_back();
      }
    }
    auto parts = componentsOf(to);
    // A link to the root itself leaves no parts, so "." keeps the step in place.
    if (parts.empty()) parts.push_back(".");
    todo.insert(todo.begin(), parts.begin(), parts.end());
  }
  // Reached when the walk ends on ".", "..", or an empty `relative`: the folder the walk stands in
  // is opened with the caller's flags.
  const int fd = ::openat(folders.back(), ".", flags | O_CLOEXEC);
  closeAll(folders);
  return fd;
}
