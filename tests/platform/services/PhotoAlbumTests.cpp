// The photo album folders: saving creates the album, never replaces an earlier video, refuses
// titles that would leave the root, and reports a missing video as a failure.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/services/PHPhotoLibrary.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Points the shared library's root at a Videos folder inside a fresh temporary folder for each
// test. TearDown replaces that root, so the shared library stops pointing into the removed folder.
class PhotoAlbumTest : public ::testing::Test {
 protected:
  void SetUp() override { PHPhotoLibrary::sharedPhotoLibrary().setRoot((dir_ / "Videos").string()); }
  void TearDown() override { PHPhotoLibrary::sharedPhotoLibrary().setRoot(""); }
  testsupport::TempDir dir_;
};

// A second save under the same file name gets " 1" before its extension, and the first copy's
// content is left as it was.
TEST_F(PhotoAlbumTest, SavingCreatesTheAlbumAndKeepsEarlierVideos) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  testsupport::writeFile(dir_ / "Memo.mp4", "first");
  std::mutex m;
  std::condition_variable cv;
  bool done = false, success = false;
  // The completion may run on another thread, so done and success are written under the mutex, and
  // the wait predicate reads them under the same lock; the wait gives up after 10 seconds.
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
  // saveVideoNow works synchronously, answering the destination path, or "" with a message in
  // error.
  EXPECT_EQ(library.saveVideoNow((dir_ / "Memo.mp4").string(), "Murmelio", "", &error),
            (dir_ / "Videos/Murmelio/Memo 1.mp4").string());
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Memo.mp4"), "first");
}

TEST_F(PhotoAlbumTest, TitlesThatAreNotOneComponentAndMissingVideosFail) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  testsupport::writeFile(dir_ / "Memo.mp4", "video");
  // The explicit length of 3 keeps the embedded NUL. Every title that is not one plain path
  // component must fail without creating anything outside the root.
  for (const std::string& title : std::vector<std::string>{"", ".", "..", "../outside", "a/b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(title);
    std::string error;
    EXPECT_EQ(library.saveVideoNow((dir_ / "Memo.mp4").string(), title, "", &error), "");
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "outside"));
  std::string error;
  // A missing source file fails the same way.
  EXPECT_EQ(library.saveVideoNow((dir_ / "none.mp4").string(), "Murmelio", "", &error), "");
  EXPECT_FALSE(error.empty());
}

// A recording's name may take all 255 bytes a file name has: its album copies are cut to fit,
// numbers and extension kept, never inside a character.
TEST_F(PhotoAlbumTest, ACopyOfARecordingWithALongNameFitsAndKeepsItsNumberAndExtension) {
  auto& library = PHPhotoLibrary::sharedPhotoLibrary();
  testsupport::writeFile(dir_ / "Audio.mp4", "video");
  std::string accented;
  // 126 two-byte characters make 252 bytes, as long as the 252 'n' case; with ".mp4" each name
  // would reach 256 bytes, over the 255 a file name may have.
  for (int i = 0; i < 126; ++i) accented += "\xC3\xA9";  // "é", two bytes each
  const struct {
    std::string name;
    size_t characterBytes;
  } cases[] = {{std::string(252, 'n'), 1}, {accented, 2}};
  for (const auto& [name, characterBytes] : cases) {
    SCOPED_TRACE(name.size());
    std::vector<std::string> saved;
    for (int copy = 0; copy < 2; ++copy) {
      std::string error;
      const std::string path = library.saveVideoNow((dir_ / "Audio.mp4").string(), "Murmelio", name, &error);
      ASSERT_FALSE(path.empty()) << error;
      EXPECT_EQ(testsupport::readFile(path), "video");
      saved.push_back(fs::path(path).filename().string());
    }
    for (size_t copy = 0; copy < saved.size(); ++copy) {
      const std::string& file = saved[copy];
      EXPECT_LE(file.size(), 255u);
      // With ".mp4" (4 bytes) and, for the second copy, " 1" (2 bytes) taken off, the rest must be
      // whole characters. For example, a 254-byte second copy leaves 254 - 4 - 2 = 248 bytes,
      // which is 124 "é".
      EXPECT_EQ((file.size() - 4 - (copy ? 2 : 0)) % characterBytes, 0u) << "a character cut in two";
      // Cutting happens at the end of the name, so its first 20 bytes survive.
      EXPECT_EQ(file.substr(0, 20), name.substr(0, 20));
      EXPECT_EQ(fs::path(file).extension(), ".mp4");
    }
    EXPECT_NE(saved[0], saved[1]);
    EXPECT_NE(saved[1].find(" 1.mp4"), std::string::npos) << saved[1];
  }
}

// Without a user-dirs.dirs file the folder is $HOME/Videos. With one, its XDG_VIDEOS_DIR line is
// used with $HOME expanded, and the comment line is skipped.
TEST(PhotoAlbumFolderTest, TheVideosFolderComesFromTheUserDirectories) {
  testsupport::TempDir dir;
  // HOME and XDG_CONFIG_HOME are saved first and restored at the end, unsetting XDG_CONFIG_HOME if
  // it was not set, so later tests see the original environment.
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
