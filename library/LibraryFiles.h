#pragma once
// The file-system steps the library trees share: moving and deleting entries with one log line on
// failure, reading and writing the small property lists (trash "Properties.plist"), error texts,
// and the text checks applied to names read from disk.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class LibraryFiles {
 public:
  // "<path>: <reason>" for a log line.
  static std::string describe(const std::error_code& ec, const std::string& path);
  // Moves (renames; across file systems copies, then removes). Logs and returns false on failure;
  // never replaces an existing entry.
  static bool moveItem(const std::string& from, const std::string& to);
  // Deletes a file or a folder with everything in it. Logs and returns false on failure.
  static bool removeItem(const std::string& path);
  // Writes a dictionary of strings as a property list, atomically. Logs and returns false on failure.
  static bool writeProperties(const std::string& path, const std::map<std::string, std::string>& values);
  // The string under `key` of the dictionary in the property list at `path`; nullopt (logged) when
  // the file cannot be read, is not a dictionary, or has no string under the key.
  static std::optional<std::string> readProperty(const std::string& path, const std::string& key);
  // The unread set in "read.plist": keys whose value is true. Missing gives an empty set; an
  // unreadable file gives an empty set and a log line.
  static std::map<std::string, bool> readUnreadSet(const std::string& path);
  // Saves the set atomically; a failure is logged.
  static bool writeUnreadSet(const std::string& path, const std::map<std::string, bool>& set);
  // The application's folders.
  static std::string documentsFolder();
  static std::string libraryFolder();
  // The string-table text of `key` (the key itself when missing).
  static std::string localizedString(const std::string& key);
  static bool isValidUTF8(const std::string& text);
  // A file name from outside made valid UTF-8: each invalid sequence becomes U+FFFD, and the result
  // is cut (keeping its extension) to the 255 bytes a name may take. A valid name comes back as it is.
  static std::string validUTF8FileName(const std::string& name);
  // The longest name of a file or folder the file systems take, in bytes.
  static constexpr size_t kMaxNameBytes = 255;
  // `stem` followed by `tail` (what must stay: a suffix and the extension), the stem cut where the
  // whole would pass kMaxNameBytes, never within a character. A tail that alone passes the limit
  // takes the whole name and is cut at its end. Every new name is fitted here.
  static std::string fitName(std::string_view stem, std::string_view tail);
  // `name` fitted to kMaxNameBytes, an extension of up to 16 bytes kept whole; a longer one counts
  // as part of the stem.
  static std::string fitName(std::string_view name);
  // Without white space and line breaks at both ends.
  static std::string trimmed(const std::string& text);
  // Whether anything is at `path`, a dangling link included (the link itself is looked at).
  static bool entryExists(const std::string& path);
  // The real path of `path` (every link resolved) when it is `folder`'s real path or lies below it;
  // nullopt when it leads elsewhere or either does not exist.
  static std::optional<std::string> realPathInside(const std::string& path, const std::string& folder);
  // Opens `relative` ("/"-separated, "" for the folder itself) beneath the folder `root` with `flags`
  // (O_CLOEXEC added) so that nothing on the way leads outside it, whatever is renamed or swapped for
  // a link meanwhile: links are followed while they stay beneath `root`, ".." never climbs above it.
  // The descriptor, or -1 with errno set (EXDEV for a way out). openat2 with RESOLVE_BENEATH where
  // the kernel has it; openBeneathByWalk where it has not, and for absolute links inside `root`.
  static int openBeneath(const std::string& root, const std::string& relative, int flags);
  // The same, one component at a time from the held folder descriptors, never following a link
  // without reading and checking it first.
  static int openBeneathByWalk(const std::string& root, const std::string& relative, int flags);
  // ASCII letters only change case: extensions and keys compare this way.
  static std::string lowercaseASCII(std::string text);
  static std::string uppercaseASCII(std::string text);
};
