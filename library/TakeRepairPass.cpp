#include "library/TakeRepairPass.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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
// found finished. A line that does not read so (a record of another form) adds nothing.
void TakeRepairPass::begin() {
  began_ = clockNow();
  known_.clear();
  finished_.clear();
  std::string text;
  if (!AtomicFile::read(markPath_, text)) return;
  const char* at = text.c_str();
  const char* const end = at + text.size();
  while (at < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
    if (!lineEnd) break;
    unsigned long long fields[4];
    int count = 0;
    const char* p = at;
    for (; count < 4 && p < lineEnd; ++count) {
      char* next = nullptr;
      errno = 0;
      fields[count] = std::strtoull(p, &next, 10);
      if (next == p || errno) break;
      p = next;
    }
    if (count == 4 && p == lineEnd)
      known_.insert(Identity{fields[0], fields[1], fields[3], int64_t(fields[2])});
    at = lineEnd + 1;
  }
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
  std::string text = "checked " + std::to_string(began_) + "\n";
  text.reserve(text.size() + finished_.size() * 48);
  for (const Identity& i : finished_)
    text += std::to_string(i.device) + " " + std::to_string(i.inode) + " " + std::to_string(i.changed) + " " +
            std::to_string(i.size) + "\n";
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
  if (!known_.count(identity)) return true;
  finished_.insert(identity);  // seen finished by the last check and unchanged since
  return false;
}

bool TakeRepairPass::repair(const std::string& path) {
  const AudioFileRepairResult result = AudioFileRepairUnfinished(path);
  if (result == AudioFileRepairResult::Busy || result == AudioFileRepairResult::Failed) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) finished_.insert(identityOf(st));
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
