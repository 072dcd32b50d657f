#include "library/TakeRepairPass.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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

// The clock the kernel stamps files with; it never runs ahead of it.
int64_t fileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds(now);
}

// The beginning of the last complete check; nullopt when there is none, it cannot be read, or it
// lies ahead of the clock (which was set back since).
std::optional<int64_t> readCheckMark(const std::string& path, int64_t now) {
  std::string text;
  if (!AtomicFile::read(path, text)) return std::nullopt;
  char* end = nullptr;
  const long long mark = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || mark <= 0 || mark > now) return std::nullopt;
  return mark;
}

}  // namespace

TakeRepairPass::~TakeRepairPass() {
  if (tActive == this) tActive = nullptr;
}

void TakeRepairPass::begin() {
  began_ = fileClockNow();
  mark_ = readCheckMark(markPath_, began_);
}

void TakeRepairPass::walkAll() {
  struct stat st;
  if (::stat(documents_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    complete_ = false;
    return;
  }
  walkFolder(AT_FDCWD, documents_.c_str(), documents_);
}

void TakeRepairPass::finish() {
  if (tActive == this) tActive = nullptr;
  // A covered folder that no listing reached is walked here, so the fold misses nothing.
  auto folders = std::move(unlisted_);
  unlisted_.clear();
  for (const auto& [folder, path] : folders) walkFolder(AT_FDCWD, path.c_str(), path);
  repairUnlisted();
  if (complete_) AtomicFile::write(markPath_, std::to_string(began_));
}

void TakeRepairPass::activate(const void* rootFolder) {
  tActive = this;
  unlisted_.emplace(rootFolder, documents_);
}

TakeRepairPass* TakeRepairPass::active() { return tActive; }

void TakeRepairPass::cover(const void* folder, std::string path) { unlisted_.emplace(folder, std::move(path)); }

bool TakeRepairPass::beginsListing(const void* folder) { return unlisted_.erase(folder) > 0; }

bool TakeRepairPass::needsRepair(const char* name, const struct stat& st) const {
  if (!S_ISREG(st.st_mode) || !mayBeUnfinished(name)) return false;
  return !mark_ || nanoseconds(st.st_ctim) >= *mark_;  // else looked at by the last complete check
}

bool TakeRepairPass::repair(const std::string& path) {
  const AudioFileRepairResult result = AudioFileRepairUnfinished(path);
  if (result == AudioFileRepairResult::Busy || result == AudioFileRepairResult::Failed) complete_ = false;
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

// Clears `complete_` when a folder cannot be listed or a take was left as it is because it is being
// written or cannot be repaired.
void TakeRepairPass::walkFolder(int parentFd, const char* name, const std::string& path) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    complete_ = false;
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
