#pragma once
// File-system operations with the shapes the application uses. Every operation that can fail
// answers false / nullopt / an empty list and, when `error` is given, puts a text into it that the
// caller can log ("<path>: <reason>"). The manager logs nothing itself.
//
// Paths are UTF-8 std::string. Threads: any (the manager holds no state).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDate.h"

struct NSFileAttributes {
  uint64_t size = 0;  // bytes; 0 for folders
  NSDate modificationDate;
  bool isDirectory = false;
};

struct NSFileSystemAttributes {
  uint64_t totalSize = 0;  // bytes
  uint64_t freeSize = 0;   // bytes available to this user
};

class NSFileManager {
 public:
  static NSFileManager& defaultManager();

  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;

  // With `withIntermediateDirectories`, missing parents are made and an existing folder is success;
  // without, the parent must exist and the folder must not.
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                             std::string* error = nullptr) const;
  // Removes a file or a folder with everything in it.
  bool removeItemAtPath(const std::string& path, std::string* error = nullptr) const;
  // Renames; across file systems copies (keeping modification dates) and then removes the source.
  // Never replaces an existing destination. When the copy fails the partial copy is removed and
  // the source stays; when the source cannot be removed after a complete copy of a file, the copy
  // is removed again so that the call fails without changing anything.
  bool moveItemAtPath(const std::string& from, const std::string& to, std::string* error = nullptr) const;
  // Copies a file or a folder tree (keeping modification dates). Never replaces an existing
  // destination; a failed copy leaves nothing behind.
  bool copyItemAtPath(const std::string& from, const std::string& to, std::string* error = nullptr) const;
  // The names of the entries of a folder, sorted bytewise, without "." and "..".
  std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, std::string* error = nullptr) const;

  std::optional<NSFileAttributes> attributesOfItemAtPath(const std::string& path,
                                                         std::string* error = nullptr) const;
  bool setModificationDate(const NSDate& date, const std::string& path, std::string* error = nullptr) const;
  // Size and free space of the file system holding `path` (statvfs).
  std::optional<NSFileSystemAttributes> attributesOfFileSystemForPath(const std::string& path,
                                                                      std::string* error = nullptr) const;

  // Tests: makes moveItemAtPath take the cross-file-system path even on one file system.
  static void setForceCopyOnMoveForTesting(bool force);

 private:
  NSFileManager() = default;
};
