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

namespace {

// Taken when the program starts (static initialisation), before any of its own writes.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();
// write() names its temporary file "." + NAME + kTemporaryMark + kTemporaryRandom letters or digits.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryRandom = 6;

bool fail(std::string* error, const std::string& path, const char* step, int err) {
  if (error) *error = path + ": " + step + ": " + strerror(err);
  return false;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool AtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode, std::string* error) {
  const std::string folder = PathComponents::deletingLastPathComponent(path);
  std::string temp =
      PathComponents::appendingPathComponent(folder, "." + PathComponents::lastPathComponent(path) + ".tmp-XXXXXX");
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(error, path, "create temporary file", errno);
  auto abandon = [&](const char* step) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error, path, step, err);
  };
  if (fchmod(fd, mode) != 0) return abandon("set mode");
  if (!writeAll(fd, bytes)) return abandon("write");
  if (fsync(fd) != 0) return abandon("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(error, path, "close", err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(error, path, "rename", err);
  }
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
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(error, path, "read", EISDIR);
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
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

bool AtomicFile::isTemporaryName(std::string_view name) {
  // "." + a non-empty name + ".tmp-" + six letters or digits, optionally followed by the name's own
  // extension (the repair of audio files keeps it last, since muxers look at it).
  const size_t fixed = 1 + kTemporaryMark.size() + kTemporaryRandom;
  if (name.size() <= fixed || name.front() != '.') return false;
  auto endsInMark = [](std::string_view n) {
    std::string_view random = n.substr(n.size() - kTemporaryRandom);
    std::string_view mark = n.substr(n.size() - kTemporaryRandom - kTemporaryMark.size(), kTemporaryMark.size());
    if (mark != kTemporaryMark) return false;
    for (char c : random)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
  };
  if (endsInMark(name)) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string_view extension = name.substr(dot);
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() <= fixed || !endsInMark(stem)) return false;
  const std::string_view original = stem.substr(0, stem.size() - kTemporaryMark.size() - kTemporaryRandom);
  return original.size() > extension.size() + 1 && original.substr(original.size() - extension.size()) == extension;
}

size_t AtomicFile::removeStaleTemporaryFiles(const std::string& folder, bool recursive) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> stale;
  auto consider = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (!entry.is_regular_file(e) || entry.is_symlink(e)) return;
    if (!isTemporaryName(entry.path().filename().string())) return;
    auto changed = entry.last_write_time(e);
    if (!e && changed < kProcessStart) stale.push_back(entry.path());
  };
  if (recursive) {
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) consider(*it);
  } else {
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) consider(*it);
  }
  size_t removed = 0;
  for (const auto& path : stale)
    if (::unlink(path.c_str()) == 0) ++removed;
  return removed;
}
