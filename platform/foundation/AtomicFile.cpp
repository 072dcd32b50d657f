/*
 * Writes a file by way of a temporary file in the target's folder: it sets the mode, writes the
 * bytes, syncs, closes and renames the file over the target, then syncs the folder. Any failure up
 * to the rename discards the temporary file and reports the failed step with its errno text.
 * Reading collects the whole file in 64 KiB chunks.
 */
#include "platform/foundation/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/foundation/WriteAll.h"

namespace {

// Always returns false, so callers can return its result directly.
bool fail(std::string* error, const std::string& path, const char* step, int err) {
  if (error) *error = path + ": " + step + ": " + strerror(err);
  return false;
}

}  // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode, std::string* error) {
  const std::string folder = PathComponents::deletingLastPathComponent(path);
  std::string temp;
  int fd = TemporaryFiles::create(path, "", temp);
  if (fd < 0) return fail(error, path, "create temporary file", errno);
  auto abandon = [&](const char* step) {
    // errno is saved first, because close and discard may overwrite it.
    int err = errno;
    ::close(fd);
    TemporaryFiles::discard(temp);
    return fail(error, path, step, err);
  };
  // fchmod is not narrowed by the umask, so the final file gets exactly `mode`.
  if (fchmod(fd, mode) != 0) return abandon("set mode");
  if (!writeAll(fd, bytes)) return abandon("write");
  // Syncing before the rename means the target name never points at data that is not yet on disk.
  if (fsync(fd) != 0) return abandon("sync");
  if (::close(fd) != 0) {
    int err = errno;
    TemporaryFiles::discard(temp);
    return fail(error, path, "close", err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    TemporaryFiles::discard(temp);
    return fail(error, path, "rename", err);
  }
  TemporaryFiles::finished(temp);
  // Make the rename itself durable; the new content is already in place, so a failure here is
  // not a failed write.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

bool AtomicFile::read(const std::string& path, std::string& bytes, std::string* error) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error, path, "open", errno);
  struct stat st {};
  // Opening a folder read-only succeeds, so a folder is caught here and reported as EISDIR.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(error, path, "read", EISDIR);
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than failing the whole read.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(error, path, "read", err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}
