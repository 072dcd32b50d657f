// Search entries: one per recording of the device, cloud and reminders trees, keyed by the library
// key; none for folders or the trash; withdrawn and rewritten when recordings move or get new names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <set>

#include "library/DurationSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/CSSearchableIndex.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Each test points the cloud directory at its own temporary container, so cloud recordings go
// under that container's Documents folder, and builds expected index identifiers from paths
// relative to each tree.
class SearchEntries : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Overwrite flag 1 replaces any value already in the environment, so each test sees only its
    // own container.
    setenv("MURMELIO_CLOUD_DIR", container_.path().c_str(), 1);
  }
  void TearDown() override {
    LibraryTest::TearDown();
    // The variable is removed only after the base tear-down has run, so later tests do not inherit
    // this test's container.
    unsetenv("MURMELIO_CLOUD_DIR");
  }
  fs::path cloudDocuments() const { return container_.path() / "Documents"; }
  // Taken from the store's reminders root rather than built by hand, so files placed here sit
  // where the load looks for reminders.
  fs::path sounds() { return store().remindersRoot()->fullPath(); }
  // Every identifier in the index once the writes queued so far are done.
  static std::set<std::string> identifiers() {
    auto all = CSSearchableIndex::defaultSearchableIndex().allIdentifiers();
    return {all.begin(), all.end()};
  }
  // Runs the record query, stops the calling test if the query did not report its end, then drains
  // the main run loop so work the load posted there has run before the index is checked.
  void load() {
    store().loadRecords();
    ASSERT_TRUE(store().queryDidEnd());
    RunLoop::main().runUntilIdle();
  }
  // A key is the tree's name, a slash and the path below that tree; for example,
  // cloud("Shared/Deep.aif") is cloudName() followed by "/Shared/Deep.aif".
  std::string cloud(const std::string& rel) { return RecordsManager::cloudName() + "/" + rel; }
  std::string device(const std::string& rel) { return local() + "/" + rel; }

 private:
  testsupport::TempDir container_;
};

// Only the five recordings are expected: the folders Work, Empty and Shared, the text file and the
// trashed Gone.m4a have no entry.
TEST_F(SearchEntries, TheLaunchLoadEntersEveryRecordingButNoFolderAndNothingTrashed) {
  makeFile(documents() / "Talk.m4a");
  makeFile(documents() / "Work" / "Meeting.mp3");
  makeDir(documents() / "Empty");
  makeFile(documents() / "notes.txt");
  makeFile(cloudDocuments() / "Synced.wav");
  makeFile(cloudDocuments() / "Shared" / "Deep.aif");
  makeFile(sounds() / "Wake.aif");
  makeFile(library() / "Trash" / "0A1B" / "Gone.m4a");
  // With this side file beside it, the trash folder is listed as one trashed item, which the first
  // check needs.
  testsupport::writeFile(library() / "Trash" / "0A1B" / "Properties.plist", "");
  load();
  ASSERT_EQ(store().generateTrash().size(), 1u);  // the trash is listed too, and stays out
  EXPECT_EQ(identifiers(), (std::set<std::string>{device("Talk.m4a"), device("Work/Meeting.mp3"),
                                                  cloud("Synced.wav"), cloud("Shared/Deep.aif"),
                                                  RecordsManager::remindersName() + "/Wake.aif"}));
}

TEST_F(SearchEntries, AnEntryCarriesTheDurationReadFromTheFile) {
  // The test expects the generated silent WAV to last half a second, read from the file itself and
  // compared within a thousandth.
  makeFile(documents() / "Half.wav", 1.7e9, testsupport::silentWav(8000, 4000));
  load();
  auto entry = CSSearchableIndex::defaultSearchableIndex().itemWithIdentifier(device("Half.wav"));
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->attributeSet.duration);
  EXPECT_NEAR(*entry->attributeSet.duration, 0.5, 1e-3);
}

TEST_F(SearchEntries, AnEntryCarriesTheRecordingsFacts) {
  // The content is 2048 'x' bytes, not audio, so the entry carries no duration, as the check near
  // the end shows.
  makeFile(documents() / "Work" / "Big talk.m4a", 1.7e9, std::string(2048, 'x'));
  load();
  auto node = store().itemWithKey(device("Work/Big talk.m4a"));
  ASSERT_TRUE(node);
  auto entry = CSSearchableIndex::defaultSearchableIndex().itemWithIdentifier(node->key());
  ASSERT_TRUE(entry);
  const CSSearchableItemAttributeSet& a = entry->attributeSet;
  EXPECT_FALSE(entry->domainIdentifier);
  EXPECT_EQ(a.itemContentType, "org.murmelio.Murmelio.audio");
  EXPECT_EQ(a.contentType, kUTTypeAudiovisualContent);
  EXPECT_EQ(a.keywords, (std::vector<std::string>{"Murmelio"}));
  EXPECT_EQ(a.copyright, "Murmelio");
  EXPECT_EQ(a.originalFormat, "m4a");
  EXPECT_EQ(a.path, (documents() / "Work" / "Big talk.m4a").string());
  // The path keeps the space as it is, while the content URL turns it into %20 and drops the file
  // extension nowhere; the title, in contrast, is the file name without its extension.
  EXPECT_EQ(a.contentURL, "file://" + (documents() / "Work").string() + "/Big%20talk.m4a");
  EXPECT_EQ(a.title, "Big talk");
  EXPECT_EQ(a.contentDescription, node->displayIntro());
  EXPECT_FALSE(a.duration);  // not an audio file: no duration is claimed
  // The lowercase query finds the entry whose title starts with "Big".
  auto found = CSSearchableIndex::defaultSearchableIndex().search("big");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uniqueIdentifier, node->key());
}

TEST_F(SearchEntries, AReminderEntryDescribesItsReminderTime) {
  makeFile(sounds() / "Wake.aif");
  // Whatever these side-file values mean, the reminder's display text must contain "Every week",
  // and the entry's description must be that same text.
  makeSideFile(sounds() / "Wake.plist", "wake-key", testsupport::kPinnedNow + 3600, 1);
  load();
  auto node = store().itemWithKey(RecordsManager::remindersName() + "/Wake.aif");
  ASSERT_TRUE(node);
  auto entry = CSSearchableIndex::defaultSearchableIndex().itemWithIdentifier(node->key());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->attributeSet.contentDescription, node->displayReminerTime());
  EXPECT_NE(node->displayReminerTime().find("Every week"), std::string::npos);
}

TEST_F(SearchEntries, TrashingWithdrawsTheEntriesOfAFileOrOfEverythingBelowAFolder) {
  makeFile(documents() / "Solo.m4a");
  makeFile(documents() / "Box" / "In.m4a");
  makeFile(documents() / "Box" / "Sub" / "Deeper.m4a");
  makeFile(cloudDocuments() / "Kept.m4a");
  load();
  // Four entries exist before anything is trashed: Solo, the two below Box, and Kept in the cloud.
  ASSERT_EQ(identifiers().size(), 4u);
  ASSERT_TRUE(store().itemWithKey(device("Solo.m4a"))->moveToTrash());
  // Trashing the folder Box removes the entries for both In.m4a and Sub/Deeper.m4a, not just those
  // directly inside it.
  ASSERT_TRUE(store().itemWithKey(device("Box"))->moveToTrash());
  EXPECT_EQ(identifiers(), (std::set<std::string>{cloud("Kept.m4a")}));

  // Put back, a recording is entered again under its key.
  for (auto& trashed : store().generateTrash()) {
    // Only Solo.m4a is put back; the trashed Box stays in the trash, so its recordings get no
    // entries again.
    if (trashed->filename() == "Solo.m4a") {
      ASSERT_TRUE(trashed->putBack());
    }
  }
  EXPECT_EQ(identifiers(), (std::set<std::string>{cloud("Kept.m4a"), device("Solo.m4a")}));
}

struct SearchRenameCase {
  const char* description;
  std::string renamed;  // key below the device root
  std::string newName;
  std::set<std::string> before, after;  // keys below the device root
};

// Runs the rename test once per SearchRenameCase, using the full SearchEntries fixture.
class SearchRename : public SearchEntries, public testing::WithParamInterface<SearchRenameCase> {};

TEST_P(SearchRename, EntriesFollowTheNewKeysAndNoOldKeyIsLeft) {
  const SearchRenameCase& c = GetParam();
  makeFile(documents() / "Box" / "A.m4a");
  makeFile(documents() / "Box" / "Sub" / "B.m4a");
  makeFile(documents() / "Other.m4a");
  load();
  // Turns paths below the device root into full device keys, so the cases can list short paths.
  auto keys = [&](const std::set<std::string>& rels) {
    std::set<std::string> out;
    for (auto& rel : rels) out.insert(device(rel));
    return out;
  };
  ASSERT_EQ(identifiers(), keys(c.before));
  ASSERT_TRUE(store().itemWithKey(device(c.renamed))->rename(c.newName));
  EXPECT_EQ(identifiers(), keys(c.after));
  // The expected count is 0 when the folder Box is renamed and 1 when a file is, so searching for
  // a folder's new name finds none of its recordings.
  EXPECT_EQ(CSSearchableIndex::defaultSearchableIndex().search(c.newName).size(), c.renamed == "Box" ? 0u : 1u);
}

// The lambda names each instance after its description, giving the test names Folder and File.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchRename,
    testing::Values(SearchRenameCase{"Folder", "Box", "Crate", {"Box/A.m4a", "Box/Sub/B.m4a", "Other.m4a"},
                               {"Crate/A.m4a", "Crate/Sub/B.m4a", "Other.m4a"}},
                    SearchRenameCase{"File", "Box/Sub/B.m4a", "Renamed", {"Box/A.m4a", "Box/Sub/B.m4a", "Other.m4a"},
                               {"Box/A.m4a", "Box/Sub/Renamed.m4a", "Other.m4a"}}),
    [](const auto& info) { return std::string(info.param.description); });

TEST_F(SearchEntries, MovingAFolderRewritesTheEntriesBelowIt) {
  makeFile(documents() / "Box" / "A.m4a");
  makeDir(documents() / "Shelf");
  load();
  // Moving Box into Shelf removes the key under Box and adds the one under Shelf/Box.
  ASSERT_TRUE(store().itemWithKey(device("Box"))->moveTo(store().itemWithKey(device("Shelf"))));
  EXPECT_EQ(identifiers(), (std::set<std::string>{device("Shelf/Box/A.m4a")}));
}

// The launch's entries are looked at by the index's worker after the load: a recording renamed,
// moved or trashed meanwhile is entered under its key of that moment, the trashed one not at all.
TEST_F(SearchEntries, ChangesMadeBeforeTheLaunchsEntriesAreWrittenWinOverThem) {
  makeFile(documents() / "Renamed.m4a");
  makeFile(documents() / "Moved.m4a");
  makeFile(documents() / "Trashed.m4a");
  makeFile(documents() / "Kept.m4a");
  makeDir(documents() / "Shelf");
  // The worker is held in a write queued before the launch until the changes are made.
  auto release = std::make_shared<std::promise<void>>();
  // The future is shared so the callback can hold its own copy by value and wait on it after this
  // scope's future handle is gone.
  std::shared_future<void> released = release->get_future().share();
  CSSearchableItem hold;
  hold.uniqueIdentifier = "held";
  // The callback waits on the future while it handles the held item, which blocks every write
  // queued after it until set_value is called.
  CSSearchableIndex::defaultSearchableIndex().indexSearchableItems({hold}, {},
                                                                  [released](CSSearchableItem&) { released.wait(); });
  load();
  RecordItem::Ptr trashed = store().itemWithKey(device("Trashed.m4a"));  // kept alive, out of the tree
  ASSERT_TRUE(trashed && trashed->moveToTrash());
  ASSERT_TRUE(store().itemWithKey(device("Renamed.m4a"))->rename("New name"));
  ASSERT_TRUE(store().itemWithKey(device("Moved.m4a"))->moveTo(store().itemWithKey(device("Shelf"))));
  // Releasing lets the worker write the launch's entries; identifiers() then waits for them, so
  // the trashed file must be missing and the other two must show their new keys.
  release->set_value();
  EXPECT_EQ(identifiers(), (std::set<std::string>{device("New name.m4a"), device("Shelf/Moved.m4a"),
                                                  device("Kept.m4a")}));
}

TEST_F(SearchEntries, ARegisteredNewRecordingGetsItsEntry) {
  load();
  makeFile(documents() / "New take.m4a");
  // The file is made on disk first; the entry appears only once insertChild registers it in the
  // device root.
  ASSERT_TRUE(store().localRoot()->insertChild("New take.m4a"));
  EXPECT_EQ(identifiers(), (std::set<std::string>{device("New take.m4a")}));
}

TEST_F(SearchEntries, ALaunchReindexesOnlyFilesChangedSinceTheLastOne) {
  // Records which file names had their duration read, so the test can tell which files a launch
  // indexed again.
  struct Reading : DurationSource {
    std::mutex mutex;
    std::set<std::string> names;
    double durationOfFile(const std::string& path, const std::string&) override {
      // The lock keeps inserts from calls that overlap in time from corrupting the set.
      std::lock_guard lock(mutex);
      names.insert(fs::path(path).filename().string());
      return 3.0;
    }
  };
  auto reading = std::make_shared<Reading>();
  DurationSource::setCurrent(reading);
  // Clears the current duration source when the test leaves, even if an ASSERT returns early.
  struct Restore {
    ~Restore() { DurationSource::setCurrent(nullptr); }
  } restore;
  makeFile(documents() / "Same.m4a", 1.7e9, "12345");
  makeFile(documents() / "Grown.m4a", 1.7e9, "12345");
  makeFile(documents() / "Touched.m4a", 1.7e9, "12345");
  makeFile(documents() / "Noted.m4a", 1.7e9, "12345");
  makeFile(documents() / "Gone.m4a", 1.7e9, "12345");
  makeFile(sounds() / "Wake.aif");
  makeSideFile(sounds() / "Wake.plist", "wake-key", testsupport::kPinnedNow + 3600, -1);
  load();
  // Six entries: the five device recordings and the reminder.
  ASSERT_EQ(identifiers().size(), 6u);
  EXPECT_EQ(reading->names, (std::set<std::string>{"Same.m4a", "Grown.m4a", "Touched.m4a", "Noted.m4a", "Gone.m4a",
                                                   "Wake.aif"}));

  // Between launches: more bytes, another date, a new side file beside a recording, a deletion, and
  // a reminder moved to another time.
  makeFile(documents() / "Grown.m4a", 1.7e9, "1234567890");
  setMtime(documents() / "Touched.m4a", 1.8e9);
  makeSideFile(documents() / "Noted.plist", "noted-key", testsupport::kPinnedNow + 60, -1);
  fs::remove(documents() / "Gone.m4a");
  makeSideFile(sounds() / "Wake.plist", "wake-key", testsupport::kPinnedNow + 7200, -1);
  setMtime(sounds() / "Wake.plist", 1.9e9);
  reading->names.clear();
  // Drops the store's loaded tree so the next load acts as a fresh launch; the index keeps its
  // entries, which is why Same.m4a stays indexed without being read again.
  store().resetForTesting();
  load();
  EXPECT_EQ(identifiers(), (std::set<std::string>{device("Same.m4a"), device("Grown.m4a"), device("Touched.m4a"),
                                                  device("Noted.m4a"), RecordsManager::remindersName() + "/Wake.aif"}));
  // Same.m4a is neither read again nor removed, and Gone.m4a drops out of the index, because its
  // file was deleted.
  EXPECT_EQ(reading->names, (std::set<std::string>{"Grown.m4a", "Touched.m4a", "Noted.m4a", "Wake.aif"}));
  auto& index = CSSearchableIndex::defaultSearchableIndex();
  // The entries that were read again get new descriptions that match the recordings' current intro
  // text.
  for (const char* rel : {"Grown.m4a", "Noted.m4a"}) {
    auto node = store().itemWithKey(device(rel));
    ASSERT_TRUE(node);
    EXPECT_EQ(index.itemWithIdentifier(node->key())->attributeSet.contentDescription, node->displayIntro()) << rel;
  }
  auto wake = store().itemWithKey(RecordsManager::remindersName() + "/Wake.aif");
  ASSERT_TRUE(wake);
  // The reminder's entry shows its moved time, matching the node's display text.
  EXPECT_EQ(index.itemWithIdentifier(wake->key())->attributeSet.contentDescription, wake->displayReminerTime());

  // A third launch with nothing changed reads no file.
  reading->names.clear();
  store().resetForTesting();
  load();
  // Five entries remain, Gone.m4a having been withdrawn by the second launch.
  EXPECT_EQ(identifiers().size(), 5u);
  EXPECT_TRUE(reading->names.empty());
}
