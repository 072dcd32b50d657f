// The photo album folders: saving creates the album, never replaces an earlier video, refuses
// titles that would leave the root, and reports a missing video as a failure.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/services/PHPhotoLibrary.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

class PhotoAlbumTest : public ::testing::Test {
 protected:
  void SetUp() override { PHPhotoLibrary::sharedPhotoLibrary().setRoot((dir_ / "Videos").string()); }
  void TearDown() override { PHPhotoLibrary::sharedPhotoLibrary().setRoot(""); }
  testsupport::TempDir dir_;
};

TEST_F(PhotoAlbumTest, SavingCreatesTheAlbumAndKeepsEarlierVideos) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  testsupport::writeFile(dir_ / "Memo.mp4", "first");
  std::mutex m;
  std::condition_variable cv;
  bool done = false, success = false;
  library.saveVideo((dir_ / "Memo.mp4").string(), "Murmelio", "", [&](bool ok, const std::string&) {
    std::lock_guard lock(m);
    done = true;
    success = ok;
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
  }
  EXPECT_TRUE(success);
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Memo.mp4"), "first");
  EXPECT_TRUE(fs::exists(dir_ / "Memo.mp4")) << "the source stays";

  testsupport::writeFile(dir_ / "Memo.mp4", "second");
  std::string error;
  EXPECT_EQ(library.saveVideoNow((dir_ / "Memo.mp4").string(), "Murmelio", "", &error),
            (dir_ / "Videos/Murmelio/Memo 1.mp4").string());
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Memo.mp4"), "first");
}

TEST_F(PhotoAlbumTest, TitlesThatAreNotOneComponentAndMissingVideosFail) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  testsupport::writeFile(dir_ / "Memo.mp4", "video");
  for (const std::string& title : std::vector<std::string>{"", ".", "..", "../outside", "a/b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(title);
    std::string error;
    EXPECT_EQ(library.saveVideoNow((dir_ / "Memo.mp4").string(), title, "", &error), "");
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "outside"));
  std::string error;
  EXPECT_EQ(library.saveVideoNow((dir_ / "none.mp4").string(), "Murmelio", "", &error), "");
  EXPECT_FALSE(error.empty());
}

TEST(PhotoAlbumFolderTest, TheVideosFolderComesFromTheUserDirectories) {
  testsupport::TempDir dir;
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  EXPECT_EQ(PHPhotoLibrary::userVideosFolder(), (dir / "Videos").string());
  testsupport::writeFile(dir / "config/user-dirs.dirs", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(PHPhotoLibrary::userVideosFolder(), (dir / "Filme").string());
  setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
