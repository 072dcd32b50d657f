#include "library/TakeRepairPass.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/AtomicFile.h"
#include "platform/media/AudioFileRepair.h"

namespace {

thread_local TakeRepairPass* tActive = nullptr;

// The extensions of the takes whose files can be left unfinished (the other formats are streams
// that need no finishing); temporary files of saves and repairs start with a dot.
bool mayBeUnfinished(const char* name) {
  if (name[0] == '.') return false;
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  char ext[5];
  size_t n = 0;
  for (const char* c = dot + 1; *c; ++c) {
    if (n == sizeof ext - 1) return false;
    ext[n++] = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
  }
  ext[n] = '\0';
  for (const char* known : {"wav", "aif", "aiff", "aifc", "caf", "m4a", "mp4"})
    if (std::strcmp(ext, known) == 0) return true;
  return false;
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// When the record is made; it tells the reader of the file, and decides nothing.
int64_t clockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace

TakeRepairPass::~TakeRepairPass() {
  if (tActive == this) tActive = nullptr;
}

TakeRepairPass::Identity TakeRepairPass::identityOf(const struct stat& st) {
  return Identity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_ctim)};
}

// The record: a first line "checked NANOSECONDS", then one line "DEVICE INODE CHANGED SIZE" per take
// found finished, in ascending order. A line that does not read so (a record of another form) adds
// nothing. The file is read in blocks and parsed as it comes: it holds a line per take of the library.
void TakeRepairPass::begin() {
  began_ = clockNow();
  known_.clear();
  seen_.clear();
  finished_.clear();
  const int fd = ::open(markPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) known_.reserve(size_t(st.st_size) / 32);  // a line is ~40 bytes
  char buffer[65536];
  size_t held = 0;      // bytes of an unfinished line at the start of the buffer
  bool skipping = false;  // inside a line longer than the buffer: no line of the record
  bool sorted = true;
  const auto parseLine = [&](const char* at, const char* lineEnd) {
    uint64_t fields[4];
    int count = 0;
    const char* p = at;
    for (; count < 4; ++count) {
      while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
      std::from_chars_result r;
      if (count == 2) {  // the status-change time may lie before 1970
        int64_t changed = 0;
        r = std::from_chars(p, lineEnd, changed);
        fields[count] = uint64_t(changed);
      } else {
        r = std::from_chars(p, lineEnd, fields[count]);
      }
      if (r.ec != std::errc() || r.ptr == p) return;
      p = r.ptr;
    }
    if (p != lineEnd) return;
    const Identity identity{fields[0], fields[1], fields[3], int64_t(fields[2])};
    if (!known_.empty() && !(known_.back() < identity)) sorted = false;
    known_.push_back(identity);
  };
  for (;;) {
    const ssize_t n = ::read(fd, buffer + held, sizeof buffer - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an unreadable rest adds nothing, as a line that does not read
    const char* at = buffer;
    const char* const end = buffer + held + size_t(n);
    while (const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))) {
      if (!skipping) parseLine(at, lineEnd);
      skipping = false;
      at = lineEnd + 1;
    }
    held = size_t(end - at);
    if (held == sizeof buffer) {
      held = 0;
      skipping = true;
    }
    std::memmove(buffer, at, held);
  }
  ::close(fd);
  if (!sorted) {
    std::sort(known_.begin(), known_.end());
    known_.erase(std::unique(known_.begin(), known_.end()), known_.end());
  }
  seen_.assign(known_.size(), false);
}

void TakeRepairPass::noteFinished(const Identity& identity) {
  const auto at = std::lower_bound(known_.begin(), known_.end(), identity);
  if (at != known_.end() && *at == identity)
    seen_[size_t(at - known_.begin())] = true;
  else
    finished_.push_back(identity);
}

void TakeRepairPass::walkAll() {
  struct stat st;
  if (::stat(documents_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  walkFolder(AT_FDCWD, documents_.c_str(), documents_);
}

void TakeRepairPass::finish() {
  if (tActive == this) tActive = nullptr;
  // A covered folder that no listing reached is walked here, so the fold misses nothing.
  auto folders = std::move(unlisted_);
  unlisted_.clear();
  for (const auto& [folder, path] : folders) walkFolder(AT_FDCWD, path.c_str(), path);
  repairUnlisted();
  // Every take in the record was seen finished as it is now, so even an incomplete check (a take
  // being written, a folder that could not be read) records what it saw; the others are opened
  // again next time.
  std::sort(finished_.begin(), finished_.end());
  finished_.erase(std::unique(finished_.begin(), finished_.end()), finished_.end());
  std::string text = "checked " + std::to_string(began_) + "\n";
  text.reserve(text.size() + (known_.size() + finished_.size()) * 44);  // a line is ~40 bytes
  const auto put = [&text](const Identity& i) {
    char line[4 * 21];  // four 64-bit numbers of at most 20 characters, each with its separator
    char* out = line;
    char* const end = line + sizeof line - 1;  // keeps room for the separator after each number
    out = std::to_chars(out, end, i.device).ptr;
    *out++ = ' ';
    out = std::to_chars(out, end, i.inode).ptr;
    *out++ = ' ';
    out = std::to_chars(out, end, i.changed).ptr;
    *out++ = ' ';
    out = std::to_chars(out, end, i.size).ptr;
    *out++ = '\n';
    text.append(line, size_t(out - line));
  };
  // The identities of both lists, merged in ascending order.
  auto extra = finished_.begin();
  for (size_t k = 0; k < known_.size(); ++k) {
    if (!seen_[k]) continue;
    for (; extra != finished_.end() && *extra < known_[k]; ++extra) put(*extra);
    put(known_[k]);
  }
  for (; extra != finished_.end(); ++extra) put(*extra);
  AtomicFile::write(markPath_, text);
}

void TakeRepairPass::activate(const void* rootFolder) {
  tActive = this;
  unlisted_.emplace(rootFolder, documents_);
}

TakeRepairPass* TakeRepairPass::active() { return tActive; }

void TakeRepairPass::cover(const void* folder, std::string path) { unlisted_.emplace(folder, std::move(path)); }

bool TakeRepairPass::beginsListing(const void* folder) { return unlisted_.erase(folder) > 0; }

bool TakeRepairPass::needsRepair(const char* name, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || !mayBeUnfinished(name)) return false;
  const Identity identity = identityOf(st);
  const auto at = std::lower_bound(known_.begin(), known_.end(), identity);
  if (at == known_.end() || !(*at == identity)) return true;
  seen_[size_t(at - known_.begin())] = true;  // seen finished by the last check and unchanged since
  return false;
}

bool TakeRepairPass::repair(const std::string& path) {
  const AudioFileRepairResult result = AudioFileRepairUnfinished(path);
  if (result == AudioFileRepairResult::Busy || result == AudioFileRepairResult::Failed) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) noteFinished(identityOf(st));
  return result == AudioFileRepairResult::Repaired;
}

void TakeRepairPass::checkUnlisted(int folderFd, const std::string& folderPath, const struct dirent& entry) {
  const char* child = entry.d_name;
  if (entry.d_type == DT_LNK || (entry.d_type == DT_REG && !mayBeUnfinished(child))) return;
  struct stat st;
  if (::fstatat(folderFd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode))
    walkFolder(folderFd, child, folderPath + "/" + child);
  else if (needsRepair(child, st))
    pending_.push_back(folderPath + "/" + child);
}

void TakeRepairPass::repairUnlisted() {
  auto takes = std::move(pending_);
  pending_.clear();
  for (const std::string& path : takes) repair(path);
}

void TakeRepairPass::walkFolder(int parentFd, const char* name, const std::string& path) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* child = entry->d_name;
    if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
    if (entry->d_type == DT_LNK || (entry->d_type == DT_REG && !mayBeUnfinished(child))) continue;
    struct stat st;
    if (::fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      walkFolder(fd, child, path + "/" + child);
    else if (needsRepair(child, st))
      repair(path + "/" + child);
  }
  ::closedir(dir);
}
