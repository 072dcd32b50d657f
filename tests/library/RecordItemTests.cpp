// Library nodes: which entries a folder lists, their order, keys and display texts, cached facts,
// and how bad entries on disk are passed over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>
#include <set>

#include "library/DurationSource.h"
#include "library/Helper.h"
#include "library/LibraryMutex.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/TemporaryFiles.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> nameSet(const RecordItem::Ptr& folder) {
  std::set<std::string> out;
  for (auto& child : folder->children()) out.insert(child->filename());
  return out;
}

}  // namespace

struct LoadingCase {
  const char* description;
  std::vector<std::string> files;  // relative to the root folder; a trailing "/" makes a folder
  std::string listed;              // folder (relative) whose children are checked; "" is the root
  std::set<std::string> expected;
};

class LoadingRules : public LibraryTest, public testing::WithParamInterface<std::pair<bool, LoadingCase>> {};

TEST_P(LoadingRules, ListsOnlyFoldersAndSupportedFiles) {
  const auto& [inReminders, c] = GetParam();
  auto root = inReminders ? store().remindersRoot() : store().localRoot();
  fs::path base = root->fullPath();
  for (const auto& f : c.files) {
    if (f.back() == '/')
      makeDir(base / f.substr(0, f.size() - 1));
    else
      makeFile(base / f);
  }
  RecordItem::Ptr folder = root;
  if (!c.listed.empty()) folder = store().itemWithKey(root->path() + "/" + c.listed);
  ASSERT_TRUE(folder) << c.description;
  EXPECT_EQ(nameSet(folder), c.expected) << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadingRules,
    testing::Values(
        std::pair{false, LoadingCase{"supported extensions in any case",
                                     {"a.mp3", "b.M4A", "c.m4r", "d.AAC", "e.caf", "f.aif", "g.AIFF", "h.aifc", "i.mp4",
                                      "j.snd", "k.au", "l.sd2", "m.Wav", "n.mov", "o.amr"},
                                     "",
                                     {"a.mp3", "b.M4A", "c.m4r", "d.AAC", "e.caf", "f.aif", "g.AIFF", "h.aifc", "i.mp4",
                                      "j.snd", "k.au", "l.sd2", "m.Wav", "n.mov", "o.amr"}}},
        std::pair{false, LoadingCase{"other files are not listed, folders always are",
                                     {"a.txt", "noext", "b.plist", "c.m4a.part", "Work/", "Empty/", ".hidden.m4a"},
                                     "",
                                     {"Work", "Empty", ".hidden.m4a"}}},
        std::pair{false, LoadingCase{"Inbox is skipped at every depth",
                                     {"Inbox/", "Inbox/x.m4a", "Work/Inbox/", "Work/Inbox/y.m4a", "Work/z.m4a"},
                                     "Work",
                                     {"z.m4a"}}},
        std::pair{false, LoadingCase{"Inbox is skipped at the root", {"Inbox/", "a.m4a"}, "", {"a.m4a"}}},
        std::pair{true, LoadingCase{"the reminders tree holds no sub-folders",
                                    {"Sub/", "Sub/x.aif", "r.aif", "r.plist"},
                                    "",
                                    {"r.aif"}}}));

TEST_F(LibraryTest, ChildrenAreFoldersFirstThenFilesEachNewestFirst) {
  fs::path base = documents();
  makeFile(base / "old.m4a", 1000);
  makeFile(base / "new.m4a", 3000);
  makeDir(base / "OldFolder", 500);
  makeDir(base / "NewFolder", 2000);
  makeFile(base / "middle.m4a", 2500);
  auto root = store().localRoot();
  EXPECT_EQ(names(root), (std::vector<std::string>{"NewFolder", "OldFolder", "new.m4a", "middle.m4a", "old.m4a"}));
  EXPECT_EQ(root->recordStartIndex(), 2u);

  // A node whose date can no longer be read sorts last.
  auto newest = root->childWithFilename("new.m4a");
  fs::remove(base / "new.m4a");
  newest->setNeedReload();
  {
    NSLogCapture log;
    root->sortChildren();
    EXPECT_EQ(log.count("new.m4a"), 1u);
  }
  EXPECT_EQ(names(root).back(), "new.m4a");
}

TEST_F(LibraryTest, PendingRemindersComeBeforeCompletedOnes) {
  // "done" reminders are one-offs whose time has passed; "pending" ones lie ahead or repeat.
  const double now = testsupport::kPinnedNow;
  fs::path base = store().remindersRoot()->fullPath();
  makeFile(base / "done-new.aif", 3000);
  makeFile(base / "pending-old.aif", 1000);
  makeFile(base / "done-old.aif", 500);
  makeFile(base / "pending-new.aif", 2000);
  makeSideFile(base / "done-new.plist", "k1", now - 60, -1);
  makeSideFile(base / "pending-old.plist", "k2", now - 86400, 0);
  makeSideFile(base / "done-old.plist", "k3", now - 3600, -1);
  makeSideFile(base / "pending-new.plist", "k4", now + 60, -1);
  EXPECT_EQ(names(store().remindersRoot()),
            (std::vector<std::string>{"pending-new.aif", "pending-old.aif", "done-new.aif", "done-old.aif"}));
}

TEST_F(LibraryTest, RecordStartIndexCountsLeadingFolders) {
  fs::path base = documents() / "Mixed";
  for (auto name : {"A", "B", "C"}) makeDir(base / name, 2000);
  makeFile(base / "x.m4a", 1000);
  makeFile(base / "y.m4a", 1000);
  makeFile(documents() / "FilesOnly" / "z.m4a");
  auto mixed = store().itemWithKey(local() + "/Mixed");
  auto filesOnly = store().itemWithKey(local() + "/FilesOnly");
  ASSERT_TRUE(mixed && filesOnly);
  EXPECT_EQ(mixed->recordStartIndex(), 3u);
  EXPECT_EQ(filesOnly->recordStartIndex(), 0u);
}

TEST_F(LibraryTest, CountAndSizeWalkTheWholeSubtree) {
  fs::path base = documents() / "Work";
  makeFile(base / "a.m4a", 1000, std::string(1000, 'a'));
  makeFile(base / "Deep" / "b.m4a", 1000, std::string(500, 'b'));
  makeFile(base / "Deep" / "Deeper" / "c.m4a", 1000, std::string(24, 'c'));
  makeDir(documents() / "Empty");
  auto work = store().itemWithKey(local() + "/Work");
  auto empty = store().itemWithKey(local() + "/Empty");
  ASSERT_TRUE(work && empty);
  EXPECT_EQ(work->count(), 3);
  EXPECT_EQ(work->size(), 1524u);
  EXPECT_EQ(empty->count(), 0);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(work->childWithFilename("a.m4a")->count(), 1);

  const Helper& h = Helper::shared();
  EXPECT_EQ(empty->displayIntro(), h.recordingStringWithCount(0));
  EXPECT_EQ(work->displayIntro(), h.recordingStringWithCount(3) + " - " + h.displaySize(1524));
  EXPECT_EQ(work->childWithFilename("a.m4a")->displayIntro(), "M4A - " + h.displaySize(1000));
}

struct KeyCase {
  const char* description;
  std::string file;  // relative to Documents; a trailing "/" makes a folder
  std::string key;   // with "@" standing for the local key name
  std::string encodedKey;
  std::string displayKey;
};

class Keys : public LibraryTest, public testing::WithParamInterface<KeyCase> {};

// Folders "a" to "r" and a file below them, the parts joined with `separator`: deeper than most
// trees.
std::string deepPath(const std::string& separator) {
  std::string path;
  for (char folder = 'a'; folder <= 'r'; ++folder) path += std::string(1, folder) + separator;
  return path + "x.m4a";
}

TEST_P(Keys, NameTheNodeFromTheRootDown) {
  const KeyCase& c = GetParam();
  std::string rel = c.file;
  bool folder = rel.back() == '/';
  if (folder) {
    rel.pop_back();
    makeDir(documents() / rel);
  } else {
    makeFile(documents() / rel);
  }
  auto replaceAt = [&](std::string s, const std::string& with) {
    auto at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, with);
    return s;
  };
  auto node = store().itemWithKey(local() + "/" + rel);
  ASSERT_TRUE(node) << c.description;
  EXPECT_EQ(node->key(), replaceAt(c.key, local())) << c.description;
  EXPECT_EQ(node->encodedKey(), replaceAt(c.encodedKey, Helper::shared().urlEncoding(local()))) << c.description;
  EXPECT_EQ(node->displayKey(), replaceAt(c.displayKey, store().localRoot()->displayFilename())) << c.description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    testing::Values(KeyCase{"a file in a folder", "Work/Take 1.m4a", "@/Work/Take 1.m4a", "@/Work/Take%201.m4a",
                            "@ - Work - Take 1.m4a"},
                    KeyCase{"a file keeps the part from its last dot unescaped in every component",
                            "My.Work/a-b.c.m4a", "@/My.Work/a-b.c.m4a", "@/My.Work/a%2Db%2Ec.m4a",
                            "@ - My.Work - a-b.c.m4a"},
                    KeyCase{"a folder is escaped whole", "Dir.v2/Sub.x/", "@/Dir.v2/Sub.x", "@/Dir%2Ev2/Sub%2Ex",
                            "@ - Dir.v2 - Sub.x"},
                    KeyCase{"multi-byte characters are escaped byte by byte", "caf\xC3\xA9.m4a",
                            "@/caf\xC3\xA9.m4a", "@/caf%C3%A9.m4a", "@ - caf\xC3\xA9.m4a"},
                    KeyCase{"a file eighteen folders deep", deepPath("/"), "@/" + deepPath("/"), "@/" + deepPath("/"),
                            "@ - " + deepPath(" - ")}));

TEST_F(LibraryTest, NamesAndFormats) {
  makeFile(documents() / "Take.One.MP3");
  makeDir(documents() / "Folder.With.Dots");
  auto file = store().localRoot()->childWithFilename("Take.One.MP3");
  auto folder = store().localRoot()->childWithFilename("Folder.With.Dots");
  ASSERT_TRUE(file && folder);
  EXPECT_EQ(file->format(), "mp3");
  EXPECT_EQ(file->displayFormat(), "MP3");
  EXPECT_EQ(file->displayFilename(), "Take.One");
  EXPECT_EQ(folder->displayFilename(), "Folder.With.Dots");
  EXPECT_EQ(file->fullPath(), (documents() / "Take.One.MP3").string());

  // A stand-alone item stands for its absolute path.
  auto standAlone = RecordItem::initWithPath((documents() / "Take.One.MP3").string());
  standAlone->setCustomDisplayName("Picked");
  EXPECT_EQ(standAlone->fullPath(), (documents() / "Take.One.MP3").string());
  EXPECT_EQ(standAlone->displayFilename(), "Picked");
  EXPECT_FALSE(standAlone->parent());
  EXPECT_EQ(standAlone->duration(), -1.0);

  // A stand-alone item's name is a whole path: a dot in a folder of it is no format.
  makeFile(documents() / "Folder.With.Dots" / "Take");
  auto inDottedFolder = RecordItem::initWithPath((documents() / "Folder.With.Dots" / "Take").string());
  EXPECT_EQ(inDottedFolder->format(), "");
  EXPECT_EQ(inDottedFolder->displayFormat(), "");
  EXPECT_EQ(inDottedFolder->reminderPropertiesPath(), (documents() / "Folder.With.Dots" / "Take.plist").string());
}

TEST_F(LibraryTest, CachedFactsStayUntilReload) {
  makeFile(documents() / "a.m4a", 1000, "12345");
  auto node = store().localRoot()->childWithFilename("a.m4a");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->size(), 5u);
  EXPECT_EQ(node->date()->timeIntervalSince1970(), 1000);
  node->setDuration(12.5);
  makeFile(documents() / "a.m4a", 2000, "1234567890");
  EXPECT_EQ(node->size(), 5u);
  EXPECT_EQ(node->date()->timeIntervalSince1970(), 1000);
  EXPECT_TRUE(node->hasDuration());
  node->setNeedReload();
  EXPECT_EQ(node->size(), 10u);
  EXPECT_EQ(node->date()->timeIntervalSince1970(), 2000);
  EXPECT_FALSE(node->hasDuration());
}

TEST_F(LibraryTest, AssetDurationComesThroughTheDurationSourceOnce) {
  // A stand-alone item: no search entry, so the index's worker never asks for this duration.
  struct Counting : DurationSource {
    std::atomic<int> calls{0};
    std::string lastFormat;
    double durationOfFile(const std::string&, const std::string& format) override {
      ++calls;
      lastFormat = format;
      return 65.0;
    }
  };
  auto source = std::make_shared<Counting>();
  DurationSource::setCurrent(source);
  makeFile(documents() / "a.AMR");
  auto node = RecordItem::initWithPath((documents() / "a.AMR").string());
  EXPECT_EQ(node->assetDuration(), 65.0);
  EXPECT_EQ(node->assetDuration(), 65.0);
  EXPECT_EQ(source->calls.load(), 1);
  EXPECT_EQ(source->lastFormat, "amr");
  EXPECT_EQ(node->displayDuration(), "01:05");
  node->setDuration(3725);
  EXPECT_EQ(node->displayDuration(), "01:02:05");
  DurationSource::setCurrent(nullptr);
}

// A file's header may be slow to read (a large or remote file); the other threads keep using the
// tree meanwhile, so no path that reads a duration holds the library lock while it does.
TEST_F(LibraryTest, DurationsAreReadWithoutTheLibraryLock) {
  // The probe asks from another thread whether the library lock is free while a duration is read.
  // Stand-alone items keep the search index's worker (which also takes the lock) out of the picture.
  struct LockProbe : DurationSource {
    std::atomic<int> reads{0};
    std::atomic<int> readsUnderLock{0};
    double durationOfFile(const std::string&, const std::string&) override {
      bool free = false;
      std::thread other([&] {
        free = libraryMutex().try_lock();
        if (free) libraryMutex().unlock();
      });
      other.join();
      ++reads;
      if (!free) ++readsUnderLock;
      return 5.0;
    }
  };
  auto source = std::make_shared<LockProbe>();
  DurationSource::setCurrent(source);
  makeFile(documents() / "a.m4a");
  makeFile(documents() / "b.m4a");
  EXPECT_EQ(RecordItem::initWithPath((documents() / "a.m4a").string())->displayDuration(), "00:05");
  EXPECT_EQ(RecordItem::initWithPath((documents() / "b.m4a").string())->assetDuration(), 5.0);
  EXPECT_EQ(source->reads.load(), 2);
  EXPECT_EQ(source->readsUnderLock.load(), 0);
  DurationSource::setCurrent(nullptr);
}

TEST_F(LibraryTest, BadEntriesAreLoggedAndTheRestLoads) {
  fs::path base = documents();
  makeFile(base / "good.m4a");
  makeFile(base / "bad\xFF\xFEname.m4a");
  fs::create_symlink(base / "missing-target.m4a", base / "dangling.m4a");
  makeFile(base / "Gone" / "x.m4a");
  auto root = store().localRoot();
  NSLogCapture log;
  EXPECT_EQ(nameSet(root), (std::set<std::string>{"good.m4a", "Gone"}));
  EXPECT_EQ(log.count("not valid UTF-8"), 1u);
  EXPECT_EQ(log.count("dangling.m4a"), 1u);

  // A folder that cannot be listed any more: the node stays, loaded and empty, with one log line.
  auto gone = root->childWithFilename("Gone");
  fs::remove_all(base / "Gone");
  testsupport::writeFile(base / "Gone", "now a file");
  log.clear();
  EXPECT_TRUE(gone->children().empty());
  EXPECT_TRUE(gone->childrenIsLoad());
  EXPECT_EQ(log.count("Gone"), 1u);
}

// A link to a folder is followed, unless it leads back to the folder it is in or one above (the
// launch load, counts and sizes walk every folder, and a loop would recurse without end) or out of
// the library root it is in.
TEST_F(LibraryTest, FolderLinksThatLeadBackUpOrOutOfTheRootAreNotFollowed) {
  fs::path base = documents();
  makeFile(base / "top.m4a");
  makeFile(base / "A" / "a.m4a");
  makeFile(base / "B" / "b.m4a");
  makeFile(documents().parent_path() / "Elsewhere" / "e.m4a");
  fs::create_directory_symlink(base, base / "A" / "ToRoot");
  fs::create_directory_symlink(base / "A", base / "A" / "ToSelf");
  fs::create_directory_symlink(base / "B", base / "A" / "ToB");  // B's link back to A closes a loop
  fs::create_directory_symlink(base / "A", base / "B" / "ToA");
  fs::create_directory_symlink(documents().parent_path() / "Elsewhere", base / "Linked");
  fs::create_directory_symlink("/etc", base / "etcdir");
  auto root = store().localRoot();
  NSLogCapture log;
  EXPECT_EQ(nameSet(root), (std::set<std::string>{"top.m4a", "A", "B"}));
  auto a = store().itemWithKey(local() + "/A");
  ASSERT_TRUE(a);
  EXPECT_EQ(nameSet(a), (std::set<std::string>{"a.m4a", "ToB"}));
  EXPECT_EQ(nameSet(a->childWithFilename("ToB")), (std::set<std::string>{"b.m4a"}));
  EXPECT_EQ(nameSet(store().itemWithKey(local() + "/B")), (std::set<std::string>{"b.m4a", "ToA"}));
  EXPECT_FALSE(store().itemWithKey(local() + "/Linked"));
  EXPECT_FALSE(store().itemWithKey(local() + "/etcdir"));
  // top, a, b, and a and b once more through the links A/ToB and B/ToA.
  EXPECT_EQ(root->count(), 5);
  EXPECT_EQ(store().generateTimelineRecords().size(), 5u);
  EXPECT_GE(log.count("leads back"), 3u);
  EXPECT_EQ(log.count("leads out of the library"), 2u);
}

// A link to a file is listed only when the file lies in the same root (the cloud folder is filled
// by another machine, which may put any link there); the file is never written through the link.
TEST_F(LibraryTest, FileLinksAreListedOnlyWhenTheirTargetLiesInTheSameRootAndAreNotWrittenThrough) {
  const fs::path base = documents();
  const fs::path outside = documents().parent_path() / "outside.mp3";
  makeFile(base / "A" / "a.m4a");
  makeFile(outside);
  struct Case {
    fs::path link, target;
    bool listed;
  } cases[] = {
      {base / "inside.m4a", base / "A" / "a.m4a", true},
      {base / "relative.m4a", "A/a.m4a", true},
      {base / "A" / "up.m4a", "../A/a.m4a", true},
      {base / "evil.mp3", "/etc/passwd", false},
      {base / "outside.mp3", outside, false},
      {base / "A" / "climb.mp3", "../../outside.mp3", false},
  };
  for (const auto& c : cases) fs::create_symlink(c.target, c.link);
  NSLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.string());
    const std::string key = local() + "/" + fs::relative(c.link, base).string();
    EXPECT_EQ(store().itemWithKey(key) != nullptr, c.listed);
  }
  // Markers are kept in the file's tags: a listed link is still not written through.
  auto linked = store().itemWithKey(local() + "/inside.m4a");
  ASSERT_TRUE(linked);
  std::vector<MarkerItem> markers;
  EXPECT_FALSE(linked->setMarkers(markers));
  EXPECT_EQ(log.count("symbolic link"), 1u);
  EXPECT_EQ(testsupport::readFile(base / "A" / "a.m4a"), "x");
}

// The files that saves and repairs are writing (or that a killed one left) are never recordings of
// the library; a user's file with a name like theirs is one.
TEST_F(LibraryTest, TemporaryFilesOfSavesAndRepairsAreNotListedButLookalikesAre) {
  fs::create_directories(library());
  makeFile(documents() / "Take.m4a");
  for (const char* suffix : {".m4a", ""}) {
    std::string temporary;
    const int fd = TemporaryFiles::create((documents() / "Take.m4a").string(), suffix, temporary);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  makeFile(documents() / ".hidden.m4a");  // a hidden recording of the user's own stays
  makeFile(documents() / ".take.mp3.tmp-ABC123.mp3");  // imported under this name
  EXPECT_EQ(nameSet(store().localRoot()),
            (std::set<std::string>{"Take.m4a", ".hidden.m4a", ".take.mp3.tmp-ABC123.mp3"}));
}

TEST_F(LibraryTest, AddChildCopiesFlagsAndKeepsTheOrder) {
  makeFile(documents() / "Work" / "old.m4a", 1000);
  auto work = store().itemWithKey(local() + "/Work");
  work->loadChildren();
  makeFile(documents() / "Work" / "new.m4a", 2000);
  auto node = RecordItem::initWithPath("new.m4a");
  work->addChild(node);
  EXPECT_EQ(names(work), (std::vector<std::string>{"new.m4a", "old.m4a"}));
  EXPECT_EQ(node->parent(), work);
  EXPECT_FALSE(node->inTrash());
  EXPECT_EQ(node->key(), local() + "/Work/new.m4a");

  auto trashChild = RecordItem::initWithPath("w");
  store().trashRoot()->addChild(trashChild);
  EXPECT_TRUE(trashChild->inTrash());
  work->removeChild(node);
  EXPECT_FALSE(node->parent());
  EXPECT_EQ(names(work), (std::vector<std::string>{"old.m4a"}));
}

TEST_F(LibraryTest, AddChildToAnUnloadedFolderDoesNotDuplicateTheEntry) {
  makeFile(documents() / "Work" / "a.m4a");
  auto work = store().itemWithKey(local() + "/Work");
  ASSERT_FALSE(work->childrenIsLoad());
  auto node = RecordItem::initWithPath("a.m4a");
  work->addChild(node);
  ASSERT_EQ(work->children().size(), 1u);
  EXPECT_EQ(work->children().front(), node);
}

TEST_F(LibraryTest, ThreadsReadingAndChangingTheTreeAtOnceKeepItConsistent) {
  constexpr int kFolders = 20, kFiles = 20;
  for (int f = 0; f < kFolders; ++f)
    for (int i = 0; i < kFiles; ++i)
      makeFile(documents() / ("F" + std::to_string(f)) / ("t" + std::to_string(i) + ".m4a"), 1000 + i);
  makeDir(documents() / "Target");
  auto root = store().localRoot();
  auto target = root->childWithFilename("Target");
  // Readers walk the whole tree (loading folders lazily) while the main thread moves files.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> walks{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        for (auto& folder : root->children()) {
          std::set<std::string> seen;
          for (auto& child : folder->children()) {
            EXPECT_TRUE(seen.insert(child->filename()).second) << "listed twice: " << child->key();
            EXPECT_EQ(child->key().rfind(local() + "/", 0), 0u);
            EXPECT_TRUE(child->date().has_value());
          }
        }
        ++walks;
      }
    });
  for (int f = 0; f < kFolders; ++f) {
    auto folder = root->childWithFilename("F" + std::to_string(f));
    ASSERT_TRUE(folder->children().front()->moveTo(target));
  }
  while (walks < 10) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(target->children().size(), static_cast<size_t>(kFolders));
  for (auto& folder : root->children()) {
    if (folder == target) continue;
    EXPECT_EQ(folder->children().size(), static_cast<size_t>(kFiles - 1));
  }
}
