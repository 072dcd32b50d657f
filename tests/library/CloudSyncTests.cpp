// The cloud folder: the watcher reports what another process adds, changes and removes, the store
// applies it to the tree, and the application's own writes are kept out by ignore marks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "library/CloudHelper.h"
#include "library/CloudMetadataQuery.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command line as a separate process, the way a sync client would touch the folder.
void otherProcess(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

// Wraps a path in single quotes for the shell command lines below, so a space in the temporary
// folder's path does not split the argument.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A sync client's upload answer for the length of a scope.
struct UploadState {
  // Installs the answer for as long as this object lives; the destructor clears it with nullptr so
  // that later tests see no test answer.
  explicit UploadState(std::function<bool(const std::string&)> answer) {
    CloudHelper::setUploadStateForTesting(std::move(answer));
  }
  ~UploadState() { CloudHelper::setUploadStateForTesting(nullptr); }
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Points the cloud container at a fresh temporary folder and records every
// ItemsDidUpdateNotification: the keys of touched nodes in report order, the removed nodes, and
// how many reports came.
class CloudSync : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Set after the base SetUp and before anything loads, so the store finds this container; it is
    // unset only after the base TearDown.
    setenv("MURMELIO_CLOUD_DIR", container_.path().c_str(), 1);
    token_ = NSNotificationCenter::defaultCenter().addObserverForName(
        ItemsDidUpdateNotification, [this](const NSNotification& n) {
          // An update holds two lists, touched nodes at index 0 and removed nodes at index 1; the
          // assertion fails the test if a report has another shape.
          auto update = n.objectAs<RecordsManager::ItemsUpdate>();
          ASSERT_EQ(update->size(), 2u);
          for (auto& node : (*update)[0]) touched_.push_back(node->key());
          for (auto& node : (*update)[1]) removed_.push_back(node);
          ++reports_;
        });
  }
  void TearDown() override {
    // Released before the base TearDown, while the vectors the observer writes to still exist.
    token_.reset();
    LibraryTest::TearDown();
    unsetenv("MURMELIO_CLOUD_DIR");
  }
  fs::path cloudDocuments() const { return container_.path() / "Documents"; }
  // Cloud keys are the cloud root's name, a slash and the path below Documents:
  // cloudKey("Work/a.m4a") is cloudName() + "/Work/a.m4a".
  std::string cloudKey(const std::string& rel) { return RecordsManager::cloudName() + "/" + rel; }
  // Loads the library on the main thread, with the watcher running.
  void load() {
    store().loadRecords();
    ASSERT_TRUE(store().queryDidEnd());
    RunLoop::main().runUntilIdle();  // the queued gathering callback and the cloud check
  }
  // Spins the main run loop until the key appears among the touched keys, since changes made by
  // another process are reported asynchronously.
  void waitForTouched(const std::string& key) {
    testsupport::runMainUntil([&] { return contains(touched_, key); });
  }

  // Holds the container folder that SetUp puts into MURMELIO_CLOUD_DIR.
  testsupport::TempDir container_;
  // Keeps the notification observer registered for as long as it is held.
  std::shared_ptr<NSNotificationCenter::Token> token_;
  std::vector<std::string> touched_;
  std::vector<RecordItem::Ptr> removed_;
  int reports_ = 0;
};

// The watcher thread ends with the application: will-terminate stops it (and a second stop is harmless).
TEST(CloudWatcher, StopsAtWillTerminate) {
  // gathered must stay 0: once will-terminate has stopped the query, the gathering callback is not
  // delivered even when the main loop runs, and a second stopQuery is accepted.
  testsupport::TempDir folder;
  auto query = CloudMetadataQuery::create(folder.path().string());
  int gathered = 0;
  ASSERT_TRUE(query->startQuery([&] { ++gathered; }, [](const CloudChangeReport&) {}));
  ASSERT_TRUE(query->isStarted());
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
  EXPECT_FALSE(query->isStarted());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(gathered, 0);  // a stopped query reports nothing more
  query->stopQuery();
  EXPECT_FALSE(query->isStarted());
}

TEST_F(CloudSync, AFileAddedByAnotherProcessIsReportedAlongItsPath) {
  makeFile(cloudDocuments() / "Work" / "old.m4a");
  load();
  // printf abc writes three bytes, which is the size the node must show below.
  otherProcess("printf abc > " + quoted(cloudDocuments() / "Work" / "new.m4a"));
  waitForTouched(cloudKey("Work/new.m4a"));
  // The report lists the path from the top down: the cloud root, then Work, then the new file, in
  // that order.
  EXPECT_EQ(touched_, (std::vector<std::string>{RecordsManager::cloudName(), cloudKey("Work"), cloudKey("Work/new.m4a")}));
  auto node = store().itemWithKey(cloudKey("Work/new.m4a"));
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->inCloud());
  EXPECT_FALSE(node->isRead());
  EXPECT_EQ(node->size(), 3u);
  // A cloud file is uploaded when the sync client says so, asked about this very file.
  std::vector<std::string> asked;
  bool uploaded = false;
  // Every isUploaded call asks the installed answer about the file's full path on disk, so two
  // calls leave two equal entries in asked, and the result follows the flag uploaded.
  UploadState state([&](const std::string& path) {
    asked.push_back(path);
    return uploaded;
  });
  EXPECT_FALSE(node->isUploaded());
  uploaded = true;
  EXPECT_TRUE(node->isUploaded());
  EXPECT_EQ(asked, (std::vector<std::string>(2, (cloudDocuments() / "Work" / "new.m4a").string())));
}

TEST_F(CloudSync, ANewFolderWithAFileArrivesWhole) {
  load();
  // The folder, its subfolder and the file appear in one shell command; the test expects the whole
  // subtree to arrive, Fresh with one child, as the only entry of the cloud root.
  otherProcess("mkdir -p " + quoted(cloudDocuments() / "Fresh" / "Deep") + " && printf x > " +
               quoted(cloudDocuments() / "Fresh" / "Deep" / "a.wav"));
  waitForTouched(cloudKey("Fresh/Deep/a.wav"));
  auto fresh = store().itemWithKey(cloudKey("Fresh"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->count(), 1);
  EXPECT_EQ(names(store().cloudRoot()), (std::vector<std::string>{"Fresh"}));
}

TEST_F(CloudSync, AChangedFileKeepsItsNodeAndIsReadAgain) {
  // The content "1" is one byte, so the size must go from 1 to 5 once printf 12345 has rewritten
  // the file.
  makeFile(cloudDocuments() / "a.m4a", 1000, "1");
  load();
  auto node = store().itemWithKey(cloudKey("a.m4a"));
  ASSERT_EQ(node->size(), 1u);
  otherProcess("printf 12345 > " + quoted(cloudDocuments() / "a.m4a"));
  waitForTouched(cloudKey("a.m4a"));
  // The same pointer as before: a change updates the existing node in place and reports no
  // removal.
  EXPECT_EQ(store().itemWithKey(cloudKey("a.m4a")), node);
  EXPECT_EQ(node->size(), 5u);
  EXPECT_TRUE(removed_.empty());
}

TEST_F(CloudSync, AFileRemovedByAnotherProcessLeavesTheTree) {
  makeFile(cloudDocuments() / "Work" / "a.m4a");
  makeFile(cloudDocuments() / "Work" / "b.m4a");
  load();
  auto a = store().itemWithKey(cloudKey("Work/a.m4a"));
  otherProcess("rm " + quoted(cloudDocuments() / "Work" / "a.m4a"));
  // Waits for a removal rather than a touched key, because a deleted file is reported only in the
  // removed list.
  testsupport::runMainUntil([&] { return !removed_.empty(); });
  ASSERT_EQ(removed_.size(), 1u);
  EXPECT_EQ(removed_[0], a);
  // The removed node is the one loaded before, it is detached from its parent, and Work keeps only
  // b.m4a.
  EXPECT_FALSE(a->parent());
  EXPECT_EQ(names(store().itemWithKey(cloudKey("Work"))), (std::vector<std::string>{"b.m4a"}));
}

TEST_F(CloudSync, AFileRemovedAndWrittenAgainAtOnceIsAChangeNotARemoval) {
  makeFile(cloudDocuments() / "a.m4a", 1000, "old");
  load();
  auto node = store().itemWithKey(cloudKey("a.m4a"));
  // Deletion and rewrite run in one command, so the path already exists again when it is reported;
  // the result must be a touch of the same node with no removal.
  otherProcess("rm " + quoted(cloudDocuments() / "a.m4a") + " && printf newer > " + quoted(cloudDocuments() / "a.m4a"));
  waitForTouched(cloudKey("a.m4a"));
  EXPECT_TRUE(removed_.empty());
  EXPECT_EQ(testsupport::readFile(cloudDocuments() / "a.m4a"), "newer");
  EXPECT_EQ(store().itemWithKey(cloudKey("a.m4a")), node);
}

// A removal report built by hand for a file that is still on disk: the node leaves the tree and
// one removal is reported, but the file's content must survive, so handling the report deletes
// nothing on disk.
TEST_F(CloudSync, ARemovalReportNeverDeletesAFileThatExistsAgain) {
  makeFile(cloudDocuments() / "a.m4a", 1000, "back again");
  load();
  auto node = store().itemWithKey(cloudKey("a.m4a"));
  CloudChangeReport report;
  report.removed.push_back((cloudDocuments() / "a.m4a").string());
  store().queryDidUpdate(report);
  EXPECT_FALSE(node->parent());
  ASSERT_EQ(removed_.size(), 1u);
  EXPECT_EQ(testsupport::readFile(cloudDocuments() / "a.m4a"), "back again");
}

TEST_F(CloudSync, UnsupportedFilesAreNeverReported) {
  load();
  // z.mp3 serves as the sentinel written after the text file; once it is reported, notes.txt must
  // be absent both from the reports and from the store.
  otherProcess("printf x > " + quoted(cloudDocuments() / "notes.txt") + " && printf x > " +
               quoted(cloudDocuments() / "z.mp3"));
  waitForTouched(cloudKey("z.mp3"));
  EXPECT_FALSE(contains(touched_, cloudKey("notes.txt")));
  EXPECT_FALSE(store().itemWithKey(cloudKey("notes.txt")));
}

TEST_F(CloudSync, AnAutoStopMarkHidesTheNextReportOnly) {
  load();
  fs::path own = cloudDocuments() / "own.m4a";
  // true makes the mark stop by itself after it has hidden one report.
  store().startIgnoreCloudFileChange(own.string(), true);
  otherProcess("printf x > " + quoted(own));
  // The sentinel is written after own.m4a; waiting for it gives the change of own.m4a its chance
  // to be reported before its absence is checked.
  otherProcess("printf x > " + quoted(cloudDocuments() / "sentinel1.m4a"));
  waitForTouched(cloudKey("sentinel1.m4a"));
  EXPECT_FALSE(contains(touched_, cloudKey("own.m4a")));

  // The mark is used up: the next change of the same path is reported.
  otherProcess("printf more >> " + quoted(own));
  // Seeing own.m4a reported now shows that the first change used the mark up.
  waitForTouched(cloudKey("own.m4a"));
}

TEST_F(CloudSync, AMarkWithoutAutoStopHoldsUntilRemoved) {
  load();
  fs::path take = cloudDocuments() / "take.m4a";
  // false keeps the mark until stopIgnoreCloudFileChange; two separate changes, each followed by
  // its own sentinel, must both stay hidden.
  store().startIgnoreCloudFileChange(take.string(), false);
  otherProcess("printf a > " + quoted(take));
  otherProcess("printf x > " + quoted(cloudDocuments() / "sentinel1.m4a"));
  waitForTouched(cloudKey("sentinel1.m4a"));
  otherProcess("printf b >> " + quoted(take));
  otherProcess("printf x > " + quoted(cloudDocuments() / "sentinel2.m4a"));
  waitForTouched(cloudKey("sentinel2.m4a"));
  EXPECT_FALSE(contains(touched_, cloudKey("take.m4a")));

  // With the mark removed, the very next append to the same file is reported.
  store().stopIgnoreCloudFileChange(take.string());
  otherProcess("printf c >> " + quoted(take));
  waitForTouched(cloudKey("take.m4a"));
}

TEST_F(CloudSync, MarksOutsideTheCloudRootAreIgnored) {
  load();
  std::string outside = (documents() / "a.m4a").string();
  // A mark on a local path outside the cloud root is dropped; the cloud file of the same name
  // still maps to its cloud key.
  store().startIgnoreCloudFileChange(outside, true);
  EXPECT_EQ(store().keysWithMetadataItems({(cloudDocuments() / "a.m4a").string()}, true),
            (std::vector<std::string>{cloudKey("a.m4a")}));
  // A path that only shares the root's prefix is not below it.
  EXPECT_TRUE(store().keysWithMetadataItems({container_.path().string() + "/DocumentsX/a.m4a"}, true).empty());
}

// loadRecords on another thread waits for the gathering that runs on the main thread, so the main
// thread keeps spinning its loop until the flag is set and joins only afterwards.
TEST_F(CloudSync, LoadingOnAnotherThreadWaitsForTheGatheringOnTheMainThread) {
  makeFile(cloudDocuments() / "a.m4a");
  makeFile(documents() / "b.m4a");
  std::atomic<bool> returned{false};
  std::thread loader([&] {
    store().loadRecords();
    returned = true;
  });
  testsupport::runMainUntil([&] { return returned.load(); });
  loader.join();
  EXPECT_TRUE(store().queryDidEnd());
  // Both roots have their children loaded by the time the loader returns, and the cloud file is
  // reachable by its key.
  EXPECT_TRUE(store().cloudRoot()->childrenIsLoad());
  EXPECT_TRUE(store().localRoot()->childrenIsLoad());
  EXPECT_TRUE(store().itemWithKey(cloudKey("a.m4a")));
}

TEST_F(CloudSync, SupportedFilesInTheContainerTopMoveIntoDocuments) {
  // Supported files at the container's top move into Documents and readme.txt stays behind; a name
  // already taken there gets the first free number, so the top dup.m4a arrives as "dup 1.m4a"
  // holding "new".
  makeFile(container_.path() / "top.m4a", 1000, "top");
  makeFile(container_.path() / "readme.txt");
  makeFile(cloudDocuments() / "dup.m4a", 1000, "old");
  makeFile(container_.path() / "dup.m4a", 1000, "new");
  CloudHelper::shared().upgrade();
  EXPECT_EQ(listDir(cloudDocuments()), (std::vector<std::string>{"dup 1.m4a", "dup.m4a", "top.m4a"}));
  EXPECT_EQ(testsupport::readFile(cloudDocuments() / "dup 1.m4a"), "new");
  EXPECT_TRUE(fs::exists(container_.path() / "readme.txt"));
}

// The sync client may bring links that lead back up; the cloud check and the launch load pass
// over them instead of walking the same folders without end.
TEST_F(CloudSync, TheCloudCheckAndTheLoadPassOverFolderLinksThatLoop) {
  makeFile(cloudDocuments() / "Work" / "a.m4a");
  // Up leads back to Documents and Here leads to Work itself, so following either link would walk
  // the same folders again and again.
  fs::create_directory_symlink(cloudDocuments(), cloudDocuments() / "Work" / "Up");
  fs::create_directory_symlink(cloudDocuments() / "Work", cloudDocuments() / "Work" / "Here");
  // The cloud check runs directly on this thread before the load; both must finish and list only
  // the real file.
  CloudHelper::shared().cloudCheckThread();
  load();
  EXPECT_EQ(names(store().itemWithKey(cloudKey("Work"))), (std::vector<std::string>{"a.m4a"}));
  // The cloud root has one child, Work, and nothing reached through the links.
  EXPECT_EQ(store().cloudRoot()->count(), 1);
}

TEST_F(LibraryTest, WithoutACloudContainerEveryCloudPathIsInert) {
  // This plain LibraryTest sets no cloud directory, so there is no container and every cloud
  // lookup gives nothing.
  EXPECT_FALSE(CloudHelper::shared().cloudContainer());
  EXPECT_FALSE(store().cloudRoot());
  EXPECT_FALSE(store().itemWithKey(RecordsManager::cloudName() + "/a.m4a"));
  EXPECT_FALSE(store().startQuery());
  makeFile(documents() / "a.m4a");
  store().loadRecords();
  EXPECT_TRUE(store().queryDidEnd());
  // A file on this computer is uploaded whatever a sync client would say.
  int asked = 0;
  // The answer counts its calls and says not uploaded; asked staying 0 shows that a local file
  // never consults it.
  UploadState state([&](const std::string&) { return ++asked, false; });
  EXPECT_TRUE(store().localRoot()->childWithFilename("a.m4a")->isUploaded());
  EXPECT_EQ(asked, 0);
}
