// The launch load's first step: takes that a killed recorder left unfinished in the device
// library are repaired before anything reads them (see AudioFileRepairUnfinished). Only the
// device documents folder is walked: the cloud folder may hold files still arriving, and the
// file a take is recording into is locked by its writer, so the repair leaves it alone.
//
// Opening every take at every launch costs more than the rest of the load, so a check that looked
// at every take and left none behind (none being written, none that failed) records when it began,
// on the kernel's file clock. A later check opens only the takes whose status changed at or after
// that moment: writing, truncating, renaming or linking a file all move its status-change time
// (which, unlike the modification time, cannot be set back), so a take left unfinished since then
// is always looked at again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "library/RecordsManager.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/AudioFileRepair.h"

namespace {

// The extensions of the takes whose files can be left unfinished (the other formats are streams
// that need no finishing).
bool mayBeUnfinished(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  std::string ext = dot + 1;
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "wav" || ext == "aif" || ext == "aiff" || ext == "aifc" || ext == "caf" || ext == "m4a" ||
         ext == "mp4";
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

// Walks one folder below the documents folder; links are not followed (a link may lead out of the
// device library or into the cloud folder). Clears `complete` when a folder cannot be listed or a
// take was left as it is because it is being written or cannot be repaired.
void checkFolder(int parentFd, const char* name, const std::string& path, const std::optional<int64_t>& mark,
                 bool& complete) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    complete = false;
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* child = entry->d_name;
    if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
    // Temporary files of saves and repairs start with a dot.
    const bool take = child[0] != '.' && mayBeUnfinished(child);
    if (entry->d_type == DT_LNK || (entry->d_type == DT_REG && !take)) continue;
    struct stat st;
    if (::fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      checkFolder(fd, child, path + "/" + child, mark, complete);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !take) continue;
    if (mark && nanoseconds(st.st_ctim) < *mark) continue;  // looked at by the last complete check
    const AudioFileRepairResult result = AudioFileRepairUnfinished(path + "/" + child);
    if (result == AudioFileRepairResult::Busy || result == AudioFileRepairResult::Failed) complete = false;
  }
  ::closedir(dir);
}

}  // namespace

void RecordsManager::repairUnfinishedTakes() {
  const std::string root = documentRoot();
  const std::string markPath = libraryRoot() + "/RepairCheck";
  const int64_t began = fileClockNow();
  const std::optional<int64_t> mark = readCheckMark(markPath, began);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  bool complete = true;
  checkFolder(AT_FDCWD, root.c_str(), root, mark, complete);
  if (complete) AtomicFile::write(markPath, std::to_string(began));
}
