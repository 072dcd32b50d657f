// Opening beneath a library root: links that stay inside are followed (relative or absolute, to
// files or folders), anything that leads out of the root is refused with EXDEV, by openat2 and by
// the component walk used where the kernel lacks it, on the same table of cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "library/LibraryFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What the descriptor reads (at most 64 bytes), or "errno N" when the open failed.
std::string opened(int fd) {
  if (fd < 0) return "errno " + std::to_string(errno);
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got < 0 ? "folder" : std::string(buffer, size_t(got));
}

TEST(OpenBeneath, LinksInsideAreFollowedAndEveryWayOutIsRefused) {
  testsupport::TempDir temp;
  const fs::path root = temp.path() / "root", outside = temp.path() / "outside";
  testsupport::writeFile(root / "a" / "inner.m4a", "inner");
  testsupport::writeFile(outside / "inner.m4a", "SECRET");
  testsupport::writeFile(temp.path() / "secret.txt", "SECRET");
  fs::create_symlink("a/inner.m4a", root / "relative.m4a");
  fs::create_symlink((root / "a" / "inner.m4a").string(), root / "absolute.m4a");
  fs::create_directory_symlink("a", root / "folderLink");
  fs::create_directory_symlink("../a", root / "a" / "up");  // back up, still inside
  fs::create_directory_symlink(outside, root / "outAbsolute");
  fs::create_directory_symlink("../outside", root / "outRelative");
  fs::create_symlink("../../secret.txt", root / "a" / "climb.m4a");
  fs::create_symlink("/proc/self/root" + (temp.path() / "secret.txt").string(), root / "magic.m4a");

  const std::string exdev = "errno " + std::to_string(EXDEV);
  const struct Case {
    const char* relative;
    std::string reads;
  } cases[] = {
      {"a/inner.m4a", "inner"},
      {"relative.m4a", "inner"},
      {"absolute.m4a", "inner"},
      {"folderLink/inner.m4a", "inner"},
      {"a/up/up/inner.m4a", "inner"},
      {"a/../a/inner.m4a", "inner"},
      {"", "folder"},
      {"a", "folder"},
      {"outAbsolute/inner.m4a", exdev},
      {"outRelative/inner.m4a", exdev},
      {"outAbsolute", exdev},
      {"a/climb.m4a", exdev},
      {"../secret.txt", exdev},
      {"a/../../secret.txt", exdev},
      {"magic.m4a", exdev},
      {"missing.m4a", "errno " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opened(LibraryFiles::openBeneath(root, c.relative, O_RDONLY)), c.reads) << "openat2: " << c.relative;
    EXPECT_EQ(opened(LibraryFiles::openBeneathByWalk(root, c.relative, O_RDONLY)), c.reads) << "walk: " << c.relative;
  }
}

}  // namespace
