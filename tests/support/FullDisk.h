#pragma once
// Stand-ins for a full disk, so that writes fail part-way as they do when the disk fills.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <optional>

namespace testsupport {

// Limits the size of files this process may write. SIGXFSZ is ignored meanwhile so the failing
// write reports EFBIG instead of ending the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

// A volume of 256 KiB over `folder` when mounts are allowed; else a file-size limit of that size.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& folder)
      : folder_(folder), mounted_(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0) {
    if (!mounted_) limit_.emplace(256 * 1024);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  // Whether it is a volume of its own (a write that does not fit says the disk is full).
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_;
  std::optional<FileSizeLimit> limit_;
};

}  // namespace testsupport
