/*
 * Implements file operations over POSIX calls and std::filesystem, reporting failures as "path:
 * reason" through an optional error string together with a false or null result. Copies walk the
 * tree with lstat: links are copied as links, regular files byte by byte with fsync, and folders
 * recursively. Regular files and folders get their access and modification times copied. A failed
 * copy removes what it wrote. Moves first try a rename that refuses to replace an existing target.
 * They fall back to copy-then-delete across file systems, or when a test forces it.
 */
#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Read by moveItemAtPath to skip renaming and always copy. It is atomic, so a test may flip it
// while other threads move files.
std::atomic<bool> forceCopyOnMove{false};

// Always returns false, so callers can write return fail(...); a null error just drops the
// message.
bool fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = path + ": " + reason;
  return false;
}

bool failErrno(std::string* error, const std::string& path, int err) { return fail(error, path, strerror(err)); }

// Uses lstat, so a dangling link still counts as existing; fileExistsAtPath uses stat and reports
// such a link as missing.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Splits seconds with floor, so negative times keep tv_nsec in 0..999999999: -1.25 gives tv_sec -2
// and tv_nsec 750000000.
timespec toTimespec(const NSDate& date) {
  double t = date.timeIntervalSince1970();
  double whole = std::floor(t);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(whole);
  ts.tv_nsec = static_cast<long>(std::llround((t - whole) * 1e9));
  // Rounding can reach a full second (0.9999999999 s rounds to 1000000000 ns), which is carried
  // into tv_sec.
  if (ts.tv_nsec >= 1000000000L) {
    ++ts.tv_sec;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

bool copyTimes(const struct stat& st, const std::string& to) {
  // AT_SYMLINK_NOFOLLOW sets the times of the entry itself. Both callers ignore the result, so a
  // copy still succeeds when the times cannot be set.
  timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool copyFile(const std::string& from, const struct stat& st, const std::string& to, std::string* error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failErrno(error, from, errno);
  // O_EXCL fails the copy rather than overwriting when `to` already exists. The new file gets the
  // source's permission bits, reduced by the process umask.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    close(in);
    return failErrno(error, to, err);
  }
  // A 64 KiB stack buffer; the inner loop continues short writes until the whole chunk is written.
  char buffer[1 << 16];
  bool ok = true;
  int err = 0;
  std::string failedPath = from;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    // Interrupted reads and writes are retried. Any other error stops the copy and records which
    // path it belongs to.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        err = errno;
        failedPath = to;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // Errors from fsync or close also fail the copy, and the first recorded error is the one
  // reported.
  if (ok && fsync(out) != 0) {
    ok = false;
    err = errno;
    failedPath = to;
  }
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
    failedPath = to;
  }
  close(in);
  if (!ok) {
    // The partial file is removed, so a failed file copy leaves nothing at `to`.
    unlink(to.c_str());
    return failErrno(error, failedPath, err);
  }
  // Times are copied last, since writing the data changes the modification time.
  copyTimes(st, to);
  return true;
}

// Copies one entry and everything below it. The caller removes `to` when this fails.
bool copyTree(const std::string& from, const std::string& to, std::string* error) {
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return failErrno(error, from, errno);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    // The link is recreated with the same target, not followed.
    fs::copy_symlink(from, to, ec);
    return ec ? fail(error, to, ec.message()) : true;
  }
  if (S_ISREG(st.st_mode)) return copyFile(from, st, to, error);
  // Any other kind of entry, such as a device, socket or pipe, is refused.
  if (!S_ISDIR(st.st_mode)) return fail(error, from, "not a regular file, folder or link");
  // Created owner-writable so children can be added even when the source folder is read-only; the
  // real bits are applied once the children are copied.
  if (mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return failErrno(error, to, errno);
  std::error_code ec;
  // Each child is copied recursively. The first failure stops the walk and leaves the partial tree
  // for the caller to remove.
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!copyTree(from + "/" + name, to + "/" + name, error)) return false;
  }
  // An iteration error after a partial walk fails the whole copy.
  if (ec) return fail(error, from, ec.message());
  chmod(to.c_str(), st.st_mode & 07777);
  // Times come last, because adding children changes the folder's modification time.
  copyTimes(st, to);
  return true;
}

// Whether `inner` is `outer` or lies below it; copying or moving a folder there would never end.
bool isSameOrInside(const std::string& inner, const std::string& outer) {
  std::error_code ec;
  // weakly_canonical resolves links and dot segments for the part that exists, so a target that
  // does not exist yet still compares.
  const std::string a = fs::weakly_canonical(inner, ec).string();
  const std::string b = fs::weakly_canonical(outer, ec).string();
  // The appended "/" keeps /data/a2 from counting as inside /data/a.
  return a == b || a.rfind(b + "/", 0) == 0;
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
  // A single instance, created on first use.
  static NSFileManager manager;
  return manager;
}

void NSFileManager::setForceCopyOnMoveForTesting(bool force) { forceCopyOnMove = force; }

bool NSFileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st {};
  // stat follows links, so a link to a folder reports isDirectory true and a dangling link reports
  // false.
  if (stat(path.c_str(), &st) != 0) {
    if (isDirectory) *isDirectory = false;
    return false;
  }
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          std::string* error) const {
  if (path.empty()) return fail(error, path, "empty path");
  if (!withIntermediateDirectories) {
    // Only the last component is created, with mode 0755 before umask; an existing entry fails
    // with EEXIST.
    if (mkdir(path.c_str(), 0755) != 0) return failErrno(error, path, errno);
    return true;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(error, path, ec.message());
  // Makes sure a folder, and not some other kind of entry, ends up at the path.
  if (!fs::is_directory(path, ec)) return fail(error, path, "exists and is not a folder");
  return true;
}

bool NSFileManager::removeItemAtPath(const std::string& path, std::string* error) const {
  // Checked with lstat, so a dangling link can still be removed. A missing entry fails with
  // ENOENT, because remove_all alone would report nothing for it.
  if (!exists(path)) return failErrno(error, path, ENOENT);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(error, path, ec.message());
  return true;
}

bool NSFileManager::moveItemAtPath(const std::string& from, const std::string& to, std::string* error) const {
  if (!exists(from)) return failErrno(error, from, ENOENT);
  if (isSameOrInside(to, from)) return fail(error, to, "cannot move a folder into itself");
  if (!forceCopyOnMove) {
    // With RENAME_NOREPLACE the rename fails with EEXIST instead of overwriting an existing `to`.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // The file system cannot refuse replacing by itself; check first.
      if (exists(to)) return failErrno(error, to, EEXIST);
      if (rename(from.c_str(), to.c_str()) == 0) return true;
      err = errno;
    }
    // Any error other than EXDEV (source and target on different file systems) is final; EXDEV
    // falls through to copy and delete.
    if (err != EXDEV) return fail(error, from, std::string(strerror(err)) + " (moving to " + to + ")");
  }
  // copyItemAtPath refuses an existing `to` and removes its partial output on failure, so a failed
  // copy step leaves the target as it was.
  if (!copyItemAtPath(from, to, error)) return false;
  struct stat st {};
  // Examined with lstat, so a link to a folder is removed with unlink as a single entry.
  lstat(from.c_str(), &st);
  if (!S_ISDIR(st.st_mode)) {
    // If the source cannot be removed, the copy is deleted again, leaving one file rather than
    // two.
    if (unlink(from.c_str()) != 0) {
      int err = errno;
      unlink(to.c_str());
      return failErrno(error, from, err);
    }
    return true;
  }
  std::error_code ec;
  fs::remove_all(from, ec);
  // A folder partly removed: the complete copy is kept, so nothing is lost, but the call fails.
  if (ec) return fail(error, from, "copied to " + to + " but could not remove the original: " + ec.message());
  return true;
}

bool NSFileManager::copyItemAtPath(const std::string& from, const std::string& to, std::string* error) const {
  if (!exists(from)) return failErrno(error, from, ENOENT);
  if (isSameOrInside(to, from)) return fail(error, to, "cannot copy a folder into itself");
  if (exists(to)) return failErrno(error, to, EEXIST);
  if (!copyTree(from, to, error)) {
    std::error_code ec;
    fs::remove_all(to, ec);
    return false;
  }
  return true;
}

std::vector<std::string> NSFileManager::contentsOfDirectoryAtPath(const std::string& path, std::string* error) const {
  std::vector<std::string> names;
  std::error_code ec;
  // Names only; the directory iterator never yields "." or "..".
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Any error returns an empty list, so an empty folder and a failure differ only through `error`.
  if (ec) {
    fail(error, path, ec.message());
    return {};
  }
  // Sorted by byte value, so the order does not depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<NSFileAttributes> NSFileManager::attributesOfItemAtPath(const std::string& path,
                                                                      std::string* error) const {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    failErrno(error, path, errno);
    return std::nullopt;
  }
  NSFileAttributes a;
  a.isDirectory = S_ISDIR(st.st_mode);
  // Folders report size 0 whatever stat gives. stat follows links, so a link reports its target.
  a.size = a.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds are joined into one double, which cannot hold every nanosecond for
  // present-day times.
  a.modificationDate = NSDate(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  return a;
}

bool NSFileManager::setModificationDate(const NSDate& date, const std::string& path, std::string* error) const {
  timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time untouched, and tv_sec is then ignored. Flag 0 follows links,
  // so a link's target gets the new time.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = toTimespec(date);
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return failErrno(error, path, errno);
  return true;
}

std::optional<NSFileSystemAttributes> NSFileManager::attributesOfFileSystemForPath(const std::string& path,
                                                                                   std::string* error) const {
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) {
    failErrno(error, path, errno);
    return std::nullopt;
  }
  NSFileSystemAttributes a;
  // Both sizes are block counts times the fragment size. The free size uses f_bavail, the blocks
  // available to unprivileged users, which can be fewer than all free blocks.
  a.totalSize = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  a.freeSize = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return a;
}
