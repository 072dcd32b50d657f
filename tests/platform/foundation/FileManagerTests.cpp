// File operations: existence, folders, removal, moves (also across file systems), copies,
// listings, attributes and free space.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/NSFileManager.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The fixture's at() resolves paths under the test home. TearDown turns forced copying off again,
// so a test that fails midway does not push later tests onto the copy path.
class FileManagerTest : public testing::Test {
 protected:
  NSFileManager& fm = NSFileManager::defaultManager();
  std::string at(const std::string& relative) const { return (testsupport::home() / relative).string(); }
  void TearDown() override { NSFileManager::setForceCopyOnMoveForTesting(false); }
};

TEST_F(FileManagerTest, ExistenceTellsFilesFromFolders) {
  writeFile(at("f.m4a"), "x");
  fs::create_directories(at("dir"));
  // isDir starts as true so that the missing-path check shows it is reset to false.
  bool isDir = true;
  EXPECT_TRUE(fm.fileExistsAtPath(at("f.m4a"), &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_TRUE(fm.fileExistsAtPath(at("dir"), &isDir));
  EXPECT_TRUE(isDir);
  EXPECT_FALSE(fm.fileExistsAtPath(at("missing"), &isDir));
  EXPECT_FALSE(isDir);
}

TEST_F(FileManagerTest, CreatingFoldersWithAndWithoutIntermediates) {
  std::string error;
  // Without intermediates a path whose parents are missing fails, and the error names the path.
  EXPECT_FALSE(fm.createDirectoryAtPath(at("a/b/c"), false, &error));
  EXPECT_NE(error.find("a/b/c"), std::string::npos);
  EXPECT_TRUE(fm.createDirectoryAtPath(at("a/b/c"), true, &error)) << error;
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  // An existing folder counts as success only when intermediates are allowed; a file in the way
  // fails either way.
  EXPECT_TRUE(fm.createDirectoryAtPath(at("a/b/c"), true));   // existing folder: fine
  EXPECT_FALSE(fm.createDirectoryAtPath(at("a/b/c"), false));  // but not when asked to make it
  writeFile(at("file"), "x");
  EXPECT_FALSE(fm.createDirectoryAtPath(at("file"), true, &error));
  EXPECT_FALSE(fm.createDirectoryAtPath(at("file/sub"), true));
}

TEST_F(FileManagerTest, RemovingFilesAndWholeFolders) {
  writeFile(at("tree/a/b.wav"), "x");
  writeFile(at("single.wav"), "x");
  EXPECT_TRUE(fm.removeItemAtPath(at("tree")));
  EXPECT_TRUE(fm.removeItemAtPath(at("single.wav")));
  EXPECT_FALSE(fs::exists(at("tree")));
  std::string error;
  // Removal is recursive; removing a path that is gone fails and names it.
  EXPECT_FALSE(fm.removeItemAtPath(at("tree"), &error));
  EXPECT_NE(error.find("tree"), std::string::npos);
}

// Each check runs on both move strategies, plain rename and copy-then-remove, chosen through
// setForceCopyOnMoveForTesting. remove_all resets the folder between passes.
TEST_F(FileManagerTest, MovesNeverReplaceAnExistingEntryOnEitherPath) {
  for (bool forceCopy : {false, true}) {
    SCOPED_TRACE(forceCopy ? "copy and remove" : "rename");
    NSFileManager::setForceCopyOnMoveForTesting(forceCopy);
    fs::remove_all(at("m"));
    writeFile(at("m/src.wav"), "source");
    writeFile(at("m/dst.wav"), "destination");
    std::string error;
    EXPECT_FALSE(fm.moveItemAtPath(at("m/src.wav"), at("m/dst.wav"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(at("m/src.wav")), "source");
    EXPECT_EQ(readFile(at("m/dst.wav")), "destination");
    // A missing source also fails.
    EXPECT_FALSE(fm.moveItemAtPath(at("m/none.wav"), at("m/other.wav")));
  }
}

TEST_F(FileManagerTest, MovesCarryContentAndDatesOnEitherPath) {
  const NSDate old(1500000000.0);
  for (bool forceCopy : {false, true}) {
    SCOPED_TRACE(forceCopy ? "copy and remove" : "rename");
    NSFileManager::setForceCopyOnMoveForTesting(forceCopy);
    fs::remove_all(at("src"));
    fs::remove_all(at("dst"));
    writeFile(at("src/take.wav"), "take");
    writeFile(at("src/sub/deep.m4a"), "deep");
    ASSERT_TRUE(fm.setModificationDate(old, at("src/take.wav")));
    // The folder's date is set after deep.m4a is written, because writing a child would change the
    // folder's date.
    ASSERT_TRUE(fm.setModificationDate(old, at("src/sub")));

    std::string error;
    ASSERT_TRUE(fm.moveItemAtPath(at("src"), at("dst"), &error)) << error;
    EXPECT_FALSE(fs::exists(at("src")));
    EXPECT_EQ(readFile(at("dst/take.wav")), "take");
    EXPECT_EQ(readFile(at("dst/sub/deep.m4a")), "deep");
    EXPECT_EQ(fm.attributesOfItemAtPath(at("dst/take.wav"))->modificationDate, old);
    EXPECT_EQ(fm.attributesOfItemAtPath(at("dst/sub"))->modificationDate, old);
  }
}

TEST_F(FileManagerTest, AMoveToAnotherFileSystemCopiesAndRemoves) {
  // /dev/shm is a separate file system on most machines; skip where it is not.
  const fs::path shm = "/dev/shm";
  struct stat a {}, b {};
  // When /dev/shm and the test home share an st_dev they are one file system, and a rename would
  // never reach the cross-device path, so the test is skipped.
  if (stat(shm.c_str(), &a) != 0 || stat(testsupport::home().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    SKIP_WITHOUT_SERVICE() << "no second file system available";
  // The TempDir is used only for its unique name; the target outside the home is removed by hand
  // at the end.
  testsupport::TempDir unused;  // keeps naming unique across runs
  const std::string target = (shm / ("murmelio-move-" + unused.path().filename().string())).string();
  writeFile(at("cross.wav"), "cross");
  std::string error;
  ASSERT_TRUE(fm.moveItemAtPath(at("cross.wav"), target, &error)) << error;
  EXPECT_FALSE(fs::exists(at("cross.wav")));
  EXPECT_EQ(readFile(target), "cross");
  fs::remove(target);
}

// A FIFO cannot be copied, so the whole move fails, the error names that entry, no partial
// destination is left and the source files keep their content.
TEST_F(FileManagerTest, AFailedCrossFileSystemMoveKeepsTheSourceAndLeavesNoPartialCopy) {
  NSFileManager::setForceCopyOnMoveForTesting(true);
  writeFile(at("folder/a.wav"), "a");
  writeFile(at("folder/b.wav"), "b");
  // One entry cannot be copied (a FIFO is neither file, folder nor link).
  ASSERT_EQ(mkfifo(at("folder/pipe").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(fm.moveItemAtPath(at("folder"), at("moved"), &error));
  EXPECT_NE(error.find("pipe"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(at("moved")));
  EXPECT_EQ(readFile(at("folder/a.wav")), "a");
  EXPECT_EQ(readFile(at("folder/b.wav")), "b");
}

TEST_F(FileManagerTest, CopiesLeaveTheSourceAndRefuseToReplace) {
  writeFile(at("orig/x.wav"), "x");
  ASSERT_TRUE(fm.copyItemAtPath(at("orig"), at("copy")));
  EXPECT_EQ(readFile(at("orig/x.wav")), "x");
  EXPECT_EQ(readFile(at("copy/x.wav")), "x");
  writeFile(at("other.wav"), "other");
  // A copy onto an existing file fails and leaves that file untouched.
  EXPECT_FALSE(fm.copyItemAtPath(at("other.wav"), at("copy/x.wav")));
  EXPECT_EQ(readFile(at("copy/x.wav")), "x");
}

TEST_F(FileManagerTest, AFolderIsNeverCopiedOrMovedIntoItself) {
  writeFile(at("box/item.wav"), "item");
  for (bool forceCopy : {false, true}) {
    NSFileManager::setForceCopyOnMoveForTesting(forceCopy);
    std::string error;
    EXPECT_FALSE(fm.moveItemAtPath(at("box"), at("box/inner"), &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(fm.copyItemAtPath(at("box"), at("box/inner/deeper")));
  // A path through ".." that still resolves inside the source is refused too; the listing below
  // shows nothing was created inside box.
  EXPECT_FALSE(fm.copyItemAtPath(at("box"), at("box/../box/inner")));
  EXPECT_EQ(fm.contentsOfDirectoryAtPath(at("box")), std::vector<std::string>{"item.wav"});
  // A sibling whose name merely starts the same is no problem.
  EXPECT_TRUE(fm.copyItemAtPath(at("box"), at("boxed")));
}

TEST_F(FileManagerTest, ListingsAreSortedNamesAndAMissingFolderIsAnError) {
  for (const char* name : {"b.wav", "a.m4a", ".hidden", "Z"}) writeFile(at(std::string("list/") + name), "");
  fs::create_directories(at("list/sub"));
  // Names come back in byte order, so "." sorts before uppercase and uppercase before lowercase;
  // hidden entries and folders are listed too.
  EXPECT_EQ(fm.contentsOfDirectoryAtPath(at("list")),
            (std::vector<std::string>{".hidden", "Z", "a.m4a", "b.wav", "sub"}));
  std::string error;
  EXPECT_TRUE(fm.contentsOfDirectoryAtPath(at("nope"), &error).empty());
  EXPECT_NE(error.find("nope"), std::string::npos);
}

TEST_F(FileManagerTest, AttributesReportSizeAndDateWhichCanBeSet) {
  writeFile(at("sized.wav"), std::string(1234, 'x'));
  // The quarter second checks that sub-second precision survives both setting and reading the
  // date.
  const NSDate when(1773483342.25);
  ASSERT_TRUE(fm.setModificationDate(when, at("sized.wav")));
  auto attrs = fm.attributesOfItemAtPath(at("sized.wav"));
  ASSERT_TRUE(attrs.has_value());
  EXPECT_EQ(attrs->size, 1234u);
  EXPECT_FALSE(attrs->isDirectory);
  EXPECT_EQ(attrs->modificationDate, when);

  std::string error;
  EXPECT_FALSE(fm.attributesOfItemAtPath(at("missing"), &error).has_value());
  EXPECT_FALSE(fm.setModificationDate(when, at("missing"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST_F(FileManagerTest, FreeSpaceComesFromTheFileSystemAndFailureIsAFailure) {
  auto fsAttrs = fm.attributesOfFileSystemForPath(testsupport::home().string());
  ASSERT_TRUE(fsAttrs.has_value());
  EXPECT_GT(fsAttrs->totalSize, 0u);
  EXPECT_LE(fsAttrs->freeSize, fsAttrs->totalSize);
  std::string error;
  // A path that does not exist gives no attributes and a non-empty error, instead of sizes of
  // zero.
  EXPECT_FALSE(fm.attributesOfFileSystemForPath(at("no/such/place"), &error).has_value());
  EXPECT_FALSE(error.empty());
}

}  // namespace
