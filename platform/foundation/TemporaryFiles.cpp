#include "platform/foundation/TemporaryFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/WriteAll.h"

namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr std::string_view kMark = ".tmp-XXXXXX";
// A journal past this size is rewritten with only its open entries when a file is done with.
constexpr off_t kCompactAbove = 256 * 1024;

timespec clockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}
// Taken when the program starts (static initialisation), before any of its own writes.
const timespec kProcessStart = clockNow();

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// `text` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string escaped(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

bool readAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// The open entries of a journal's text, in the order they were made.
std::vector<std::string> openEntries(const std::string& text) {
  std::vector<std::string> open;
  std::unordered_set<std::string> live;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut by a crash
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.size() < 2) continue;
    std::string path = unescaped(line.substr(1));
    if (line[0] == '+') {
      if (live.insert(path).second) open.push_back(std::move(path));
    } else if (line[0] == '-') {
      live.erase(path);
    }
  }
  std::vector<std::string> result;
  for (auto& path : open)
    if (live.count(path)) result.push_back(std::move(path));
  return result;
}

// Replaces the journal's content (its lock held) with the open entries `paths`.
void rewrite(int fd, const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& path : paths) text += "+" + escaped(path) + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  for (std::string_view rest = text; !rest.empty();) {
    ssize_t n = ::pwrite(fd, rest.data(), rest.size(), off_t(text.size() - rest.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::fsync(fd);
}

// Appends one event; with `sync`, it is on disk before this answers.
void append(char event, const std::string& path, bool sync) {
  const std::string journal = TemporaryFiles::journalPath();
  const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  const std::string line = event + escaped(path) + "\n";
  if (writeAll(fd, line) && sync) ::fsync(fd);
  struct stat st {};
  if (event == '-' && ::fstat(fd, &st) == 0 && st.st_size > kCompactAbove) {
    std::string text;
    if (readAll(fd, text)) rewrite(fd, openEntries(text));
  }
  ::close(fd);
}

bool looksTemporary(const std::string& path) {
  const std::string name = PathComponents::lastPathComponent(path);
  return name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

struct Cache {
  std::mutex mutex;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::unordered_set<std::string> paths;
};

Cache& cache() {
  static Cache* c = new Cache();  // used by listings on any thread until the process ends
  return *c;
}

}  // namespace

std::string TemporaryFiles::journalPath() { return MurmelioPaths::libraryDirectory() + "/TemporaryFiles.journal"; }

int TemporaryFiles::create(const std::string& target, const std::string& suffix, std::string& path) {
  const std::string folder = PathComponents::deletingLastPathComponent(target);
  const std::string name = PathComponents::lastPathComponent(target);
  const size_t fixed = 1 + kMark.size() + suffix.size();
  if (fixed >= kMaxNameBytes) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string pattern =
      PathComponents::appendingPathComponent(folder, "." + cutUtf8(name, kMaxNameBytes - fixed) + std::string(kMark) + suffix);
  // mkostemps picks the letters; the journal needs the path before the file exists, so the name is
  // chosen here from the same letters and made with O_EXCL, a few times when it is taken.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t random = pattern.size() - suffix.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    for (auto& b : bytes) b = static_cast<unsigned char>(::arc4random_uniform(sizeof kLetters - 1));
    for (size_t i = 0; i < 6; ++i) pattern[random + i] = kLetters[bytes[i]];
    append('+', pattern, true);
    const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path = pattern;
      return fd;
    }
    const int error = errno;
    append('-', pattern, false);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

void TemporaryFiles::finished(const std::string& path) { append('-', path, false); }

void TemporaryFiles::discard(const std::string& path) {
  ::unlink(path.c_str());
  finished(path);
}

std::unordered_set<std::string> TemporaryFiles::unfinished() {
  const std::string journal = journalPath();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  // Every folder a launch lists asks: a journal unchanged since it was last read (every write
  // appends to it or replaces it, so its size, time or inode moves) is answered with one stat.
  struct stat now {};
  if (::stat(journal.c_str(), &now) != 0) return {};
  if (now.st_dev == c.device && now.st_ino == c.inode && now.st_size == c.size &&
      now.st_mtim.tv_sec == c.modified.tv_sec && now.st_mtim.tv_nsec == c.modified.tv_nsec)
    return c.paths;
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ::flock(fd, LOCK_SH);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_dev == c.device && st.st_ino == c.inode && st.st_size == c.size &&
      st.st_mtim.tv_sec == c.modified.tv_sec && st.st_mtim.tv_nsec == c.modified.tv_nsec) {
    ::close(fd);
    return c.paths;
  }
  std::string text;
  const bool read = readAll(fd, text);
  ::close(fd);
  if (!read) return {};
  auto open = openEntries(text);
  c.paths = std::unordered_set<std::string>(open.begin(), open.end());
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.size = st.st_size;
  c.modified = st.st_mtim;
  return c.paths;
}

size_t TemporaryFiles::removeStale() {
  const int fd = ::open(journalPath().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  ::flock(fd, LOCK_EX);
  std::string text;
  if (!readAll(fd, text)) {
    ::close(fd);
    return 0;
  }
  size_t removed = 0;
  std::vector<std::string> kept;
  for (auto& path : openEntries(text)) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // renamed into place or removed
    if (!S_ISREG(st.st_mode) || !looksTemporary(path)) continue;  // no longer the file that was made
    if (!before(st.st_mtim, kProcessStart)) {
      kept.push_back(std::move(path));  // its writer may still run
      continue;
    }
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  rewrite(fd, kept);
  ::close(fd);
  return removed;
}
