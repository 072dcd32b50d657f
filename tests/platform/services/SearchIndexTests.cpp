#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/services/SQLiteDatabase.h"
#include "tests/support/TestSupport.h"

namespace {

CSSearchableItem item(const std::string& id, const std::string& title, const std::string& description = "") {
  CSSearchableItem i;
  i.uniqueIdentifier = id;
  i.attributeSet.title = title;
  i.attributeSet.contentDescription = description;
  i.attributeSet.keywords = {"Murmelio"};
  i.attributeSet.originalFormat = "m4a";
  i.attributeSet.duration = 12.5;
  return i;
}

std::vector<std::string> ids(const std::vector<CSSearchableItem>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i.uniqueIdentifier);
  return out;
}

class SearchIndex : public testing::Test {
 protected:
  testsupport::TempDir dir;
  CSSearchableIndex index{(dir.path() / "index.sqlite").string()};
};

TEST_F(SearchIndex, FindsEntriesByWordPrefixesOfTitleDescriptionAndKeywords) {
  index.indexSearchableItems({item("Computer/Interview.m4a", "Interview", "2 min - 1.5 MB"),
                              item("Computer/Talks/Keynote.m4a", "Keynote rehearsal", "with Anna"),
                              item("Sounds/Wake up.aif", "Wake up", "Repeats every day")});
  struct Case { const char* query; std::vector<std::string> want; };
  for (const Case& c : {
           Case{"inter", {"Computer/Interview.m4a"}},
           Case{"keynote reh", {"Computer/Talks/Keynote.m4a"}},
           Case{"anna", {"Computer/Talks/Keynote.m4a"}},
           Case{"murmelio", {"Computer/Interview.m4a", "Computer/Talks/Keynote.m4a", "Sounds/Wake up.aif"}},
           Case{"rehearsal interview", {}},
           // Query syntax in the user's text is searched for as text, never interpreted.
           Case{"\"Wake\" OR", {}},
           Case{"title:Wake", {}},
           Case{"   ", {}},
       })
    EXPECT_EQ(ids(index.search(c.query)), c.want) << c.query;
}

TEST_F(SearchIndex, IndexingAnExistingIdentifierReplacesItsEntry) {
  index.indexSearchableItems({item("a", "Old title")});
  index.indexSearchableItems({item("a", "New title")});
  EXPECT_TRUE(index.search("old").empty());
  EXPECT_EQ(ids(index.search("new")), std::vector<std::string>{"a"});
  auto stored = index.itemWithIdentifier("a");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->attributeSet.title, "New title");
  EXPECT_EQ(stored->attributeSet.keywords, std::vector<std::string>{"Murmelio"});
  EXPECT_EQ(stored->attributeSet.duration, 12.5);
  EXPECT_FALSE(stored->domainIdentifier.has_value());
}

TEST_F(SearchIndex, DeletesByIdentifierAndAllWithCompletionsOnTheWorker) {
  std::atomic<int> completions{0};
  std::optional<std::string> lastError = std::string("unset");
  auto done = [&](const std::optional<std::string>& error) {
    lastError = error;
    ++completions;
  };
  index.indexSearchableItems({item("a", "Alpha"), item("b", "Beta"), item("c", "Gamma")}, done);
  index.deleteSearchableItemsWithIdentifiers({"b", "missing"}, done);
  EXPECT_EQ(index.allIdentifiers(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(index.search("beta").empty());
  index.deleteAllSearchableItems(done);
  EXPECT_TRUE(index.allIdentifiers().empty());
  EXPECT_EQ(completions.load(), 3);
  EXPECT_FALSE(lastError.has_value());
}

TEST_F(SearchIndex, EntriesPersistAcrossReopening) {
  index.indexSearchableItems({item("a", "Alpha")});
  ASSERT_EQ(index.allIdentifiers().size(), 1u);
  CSSearchableIndex reopened((dir.path() / "index.sqlite").string());
  EXPECT_EQ(ids(reopened.search("alpha")), std::vector<std::string>{"a"});
}

TEST(SearchIndexErrors, AnUnopenableDatabaseReportsAnErrorToTheCompletion) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "blocker", "a file where the folder should be");
  CSSearchableIndex index((dir / "blocker" / "index.sqlite").string());
  NSLogCapture capture;
  std::optional<std::string> error;
  std::atomic<bool> called{false};
  index.indexSearchableItems({item("a", "Alpha")}, [&](const std::optional<std::string>& e) {
    error = e;
    called = true;
  });
  EXPECT_TRUE(index.allIdentifiers().empty());  // waits for the worker, logs the failure
  ASSERT_TRUE(called.load());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("Could not open the search index"), std::string::npos);
}

TEST(DefaultSearchIndex, LivesInTheLibraryFolderOfTheDataHome) {
  auto& index = CSSearchableIndex::defaultSearchableIndex();
  index.indexSearchableItems({item("k", "Kept")});
  EXPECT_EQ(index.allIdentifiers(), std::vector<std::string>{"k"});
  EXPECT_TRUE(std::filesystem::exists(testsupport::home() / "Library" / "SearchIndex.sqlite"));
}

}  // namespace

namespace {

TEST(SearchIndexFiller, CostlyAttributesAreFilledOnTheWorkerBeforeTheItemIsWritten) {
  testsupport::TempDir dir;
  CSSearchableIndex index((dir / "index.sqlite").string());
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> filledElsewhere{false};
  index.indexSearchableItems({item("a", "Alpha")}, {}, [&](CSSearchableItem& i) {
    filledElsewhere = std::this_thread::get_id() != caller;
    i.attributeSet.duration = 42.0;
  });
  auto stored = index.itemWithIdentifier("a");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->attributeSet.duration, 42.0);
  EXPECT_TRUE(filledElsewhere.load());
}

}  // namespace

namespace {

TEST(SQLiteTransaction, ACommitThatFailsIsRolledBackAndTheNextTransactionRuns) {
  testsupport::TempDir dir;
  const std::string path = (dir / "db.sqlite").string();
  SQLiteDatabase writer, reader;
  ASSERT_TRUE(writer.open(path).ok());
  ASSERT_TRUE(reader.open(path).ok());
  ASSERT_TRUE(writer.execute("CREATE TABLE t(v INTEGER)").ok());
  auto insert = [&](int64_t v) { return writer.transaction([&] { return writer.execute("INSERT INTO t VALUES(?)", {v}); }); };
  auto count = [&](SQLiteDatabase& db) {
    int64_t n = -1;
    db.execute("SELECT count(*) FROM t", {}, [&](const SQLiteDatabase::Row& row) { n = std::get<int64_t>(row[0]); });
    return n;
  };

  // An open read transaction on another connection keeps the commit from taking the file (after
  // the busy wait).
  ASSERT_TRUE(reader.execute("BEGIN").ok());
  ASSERT_EQ(count(reader), 0);
  EXPECT_FALSE(insert(1).ok());
  ASSERT_TRUE(reader.execute("COMMIT").ok());

  EXPECT_TRUE(insert(2).ok());
  EXPECT_EQ(count(writer), 1);
  EXPECT_EQ(count(reader), 1);
}

}  // namespace

namespace {

// The layout written before entries and full-text rows shared rowids.
void writeOldLayout(const std::string& path, const std::vector<CSSearchableItem>& items) {
  SQLiteDatabase db;
  ASSERT_TRUE(db.open(path).ok());
  ASSERT_TRUE(db.execute("CREATE TABLE items(id TEXT PRIMARY KEY, domain TEXT, item_content_type TEXT,"
                         " content_type TEXT, keywords TEXT, original_format TEXT, path TEXT, content_url TEXT,"
                         " title TEXT, description TEXT, duration REAL, copyright TEXT)")
                  .ok());
  ASSERT_TRUE(db.execute("CREATE VIRTUAL TABLE items_fts USING fts5(id UNINDEXED, title, description, keywords)").ok());
  for (const CSSearchableItem& i : items) {
    const auto& a = i.attributeSet;
    ASSERT_TRUE(db.execute("INSERT INTO items VALUES(?,NULL,?,?,?,?,?,?,?,?,?,?)",
                           {i.uniqueIdentifier, a.itemContentType, a.contentType, std::string("Murmelio"),
                            a.originalFormat, a.path, a.contentURL, a.title, a.contentDescription, *a.duration,
                            a.copyright})
                    .ok());
    ASSERT_TRUE(db.execute("INSERT INTO items_fts VALUES(?,?,?,?)",
                           {i.uniqueIdentifier, a.title, a.contentDescription, std::string("Murmelio")})
                    .ok());
  }
}

TEST_F(SearchIndex, AnIndexFileOfTheOldLayoutIsMigratedWithEveryEntry) {
  const std::string path = (dir.path() / "old.sqlite").string();
  writeOldLayout(path, {item("Computer/A.m4a", "Alpha take", "M4A - 1 MB"), item("Computer/B.m4a", "Beta take"),
                        item("Sounds/C.aif", "Gamma")});
  {
    CSSearchableIndex migrated(path);
    EXPECT_EQ(migrated.allIdentifiers(), (std::vector<std::string>{"Computer/A.m4a", "Computer/B.m4a", "Sounds/C.aif"}));
    EXPECT_EQ(ids(migrated.search("take")), (std::vector<std::string>{"Computer/A.m4a", "Computer/B.m4a"}));
    auto a = migrated.itemWithIdentifier("Computer/A.m4a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->attributeSet.contentDescription, "M4A - 1 MB");
    EXPECT_EQ(a->attributeSet.duration, 12.5);
    EXPECT_EQ(a->attributeSet.keywords, std::vector<std::string>{"Murmelio"});
    // Rewriting and deleting work on the migrated rows: no old text stays findable.
    migrated.indexSearchableItems({item("Computer/A.m4a", "Renamed")});
    migrated.deleteSearchableItemsWithIdentifiers({"Computer/B.m4a"});
    EXPECT_TRUE(migrated.search("take").empty());
    EXPECT_EQ(ids(migrated.search("renamed")), std::vector<std::string>{"Computer/A.m4a"});
    EXPECT_EQ(ids(migrated.search("gamma")), std::vector<std::string>{"Sounds/C.aif"});
  }
  // Opened again, the file is not migrated a second time.
  CSSearchableIndex reopened(path);
  EXPECT_EQ(reopened.allIdentifiers(), (std::vector<std::string>{"Computer/A.m4a", "Sounds/C.aif"}));
}

// Blocks the filler of one item until released, so a test can act while a replacement is half done.
struct FillGate {
  std::atomic<size_t> filled{0};
  size_t blockAt = 0;  // the fill number that waits
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag opened;
  // Lets the held filler go on.
  void open() {
    std::call_once(opened, [this] { release.set_value(); });
  }
  void operator()(CSSearchableItem&) {
    if (++filled == blockAt) {
      reached.set_value();
      released.wait();
    }
  }
};

TEST_F(SearchIndex, ASearchDuringAReplacementAnswersFromTheChunksAlreadyWritten) {
  const size_t total = 2 * CSSearchableIndex::kReplaceChunk + 10;
  std::vector<CSSearchableItem> items;
  for (size_t i = 0; i < total; ++i) items.push_back(item("take-" + std::to_string(i), "Take " + std::to_string(i)));
  index.indexSearchableItems({item("older", "Older take")});
  auto gate = std::make_shared<FillGate>();
  struct Opener {  // a test that ends early still lets the worker go, so the index can stop
    std::shared_ptr<FillGate> gate;
    ~Opener() { gate->open(); }
  } opener{gate};
  gate->blockAt = CSSearchableIndex::kReplaceChunk + 1;  // the first item of the second chunk
  auto reached = gate->reached.get_future();
  index.replaceAllSearchableItems(items, {}, [gate](CSSearchableItem& i) { (*gate)(i); });
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // The worker is held inside the second chunk: the search still answers, from the first chunk
  // and the entry written before the replacement (not yet deleted).
  auto found = std::async(std::launch::async, [&] { return index.search("take"); });
  const bool answered = found.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  gate->open();
  ASSERT_TRUE(answered);
  EXPECT_EQ(found.get().size(), CSSearchableIndex::kReplaceChunk + 1);

  index.waitUntilIdle();
  auto all = index.search("take");
  EXPECT_EQ(all.size(), total);  // "older" was not among the launch's items
  EXPECT_FALSE(index.itemWithIdentifier("older"));
}

CSSearchableItem keyed(const std::string& id, const std::string& title, const std::string& key) {
  CSSearchableItem i = item(id, title);
  i.changeKey = key;
  return i;
}

TEST_F(SearchIndex, AReplacementWritesOnlyChangedEntriesAndDeletesThoseNotListed) {
  index.indexSearchableItems({keyed("same", "Same", "k1"), keyed("changed", "Changed", "k1"),
                              keyed("unkeyed", "Unkeyed", ""), keyed("gone", "Gone", "k1")});
  std::vector<std::string> filled;
  std::promise<std::optional<std::string>> completion;
  index.replaceAllSearchableItems(
      {keyed("same", "Same again", "k1"), keyed("changed", "Changed again", "k2"), keyed("unkeyed", "Unkeyed again", ""),
       keyed("new", "New", "k1")},
      [&](const std::optional<std::string>& error) { completion.set_value(error); },
      [&](CSSearchableItem& i) { filled.push_back(i.uniqueIdentifier); });
  index.waitUntilIdle();
  EXPECT_FALSE(completion.get_future().get().has_value());
  EXPECT_EQ(filled, (std::vector<std::string>{"changed", "unkeyed", "new"}));
  EXPECT_EQ(index.allIdentifiers(), (std::vector<std::string>{"changed", "new", "same", "unkeyed"}));
  EXPECT_EQ(index.itemWithIdentifier("same")->attributeSet.title, "Same");  // left as it was
  EXPECT_EQ(index.itemWithIdentifier("changed")->attributeSet.title, "Changed again");
  EXPECT_EQ(index.itemWithIdentifier("changed")->changeKey, "k2");
  EXPECT_EQ(index.itemWithIdentifier("unkeyed")->attributeSet.title, "Unkeyed again");
}

TEST_F(SearchIndex, AReplacementByKeysMakesOnlyTheItemsItWritesEachFromItsOwnIndex) {
  index.indexSearchableItems({keyed("same", "Same", "k1"), keyed("changed", "Changed", "k1"),
                              keyed("gone", "Gone", "k1"), keyed("dropped", "Dropped", "k1")});
  struct Made {
    size_t index;
    std::string identifier, changeKey;
    bool operator==(const Made&) const = default;
  };
  std::vector<Made> made;
  index.replaceAllSearchableItems(
      std::vector<CSSearchableItemKey>{{"same", "k1"}, {"changed", "k2"}, {"new", "k1"}, {"dropped", "k2"}},
      [&](size_t at, CSSearchableItem& i) {
        made.push_back({at, i.uniqueIdentifier, i.changeKey});
        if (i.uniqueIdentifier == "dropped") i.uniqueIdentifier.clear();  // its recording left the library
        i.attributeSet.title = "Made " + i.uniqueIdentifier;
      });
  index.waitUntilIdle();
  EXPECT_EQ(made, (std::vector<Made>{{1, "changed", "k2"}, {2, "new", "k1"}, {3, "dropped", "k2"}}));
  EXPECT_EQ(index.allIdentifiers(), (std::vector<std::string>{"changed", "new", "same"}));
  EXPECT_EQ(index.itemWithIdentifier("same")->attributeSet.title, "Same");
  EXPECT_EQ(index.itemWithIdentifier("changed")->attributeSet.title, "Made changed");
  EXPECT_EQ(index.itemWithIdentifier("changed")->changeKey, "k2");
  EXPECT_EQ(index.search("made new").size(), 1u);
}

TEST_F(SearchIndex, AReplacementItemWhoseFillerEmptiesItsIdentifierIsNotWrittenAndItsOldEntryGoes) {
  // More items than one chunk, so the item dropped in the first chunk must still be absent at the end.
  std::vector<CSSearchableItem> items;
  for (size_t i = 0; i < CSSearchableIndex::kReplaceChunk + 1; ++i)
    items.push_back(keyed("item " + std::to_string(i), "New " + std::to_string(i), "k2"));
  index.indexSearchableItems({keyed("item 1", "Old 1", "k1"), keyed("item 2", "Old 2", "k1")});
  index.replaceAllSearchableItems(std::move(items), {}, [](CSSearchableItem& i) {
    if (i.uniqueIdentifier == "item 1") i.uniqueIdentifier.clear();  // its recording left the library
  });
  index.waitUntilIdle();
  const std::vector<std::string> all = index.allIdentifiers();
  EXPECT_EQ(all.size(), CSSearchableIndex::kReplaceChunk);
  EXPECT_EQ(std::count(all.begin(), all.end(), "item 1"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), ""), 0);
  EXPECT_EQ(index.itemWithIdentifier("item 2")->attributeSet.title, "New 2");
}

TEST_F(SearchIndex, WritesQueuedAfterAReplacementWinOverIt) {
  std::vector<CSSearchableItem> items;
  for (size_t i = 0; i < CSSearchableIndex::kReplaceChunk + 1; ++i)
    items.push_back(keyed("take-" + std::to_string(i), "Launch", "k"));
  auto gate = std::make_shared<FillGate>();
  struct Opener {  // a test that ends early still lets the worker go, so the index can stop
    std::shared_ptr<FillGate> gate;
    ~Opener() { gate->open(); }
  } opener{gate};
  gate->blockAt = 1;
  auto reached = gate->reached.get_future();
  index.replaceAllSearchableItems(items, {}, [gate](CSSearchableItem& i) { (*gate)(i); });
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const std::string last = "take-" + std::to_string(CSSearchableIndex::kReplaceChunk);
  index.indexSearchableItems({keyed(last, "Renamed later", "k2"), keyed("added-later", "Added later", "k")});
  index.deleteSearchableItemsWithIdentifiers({"take-1"});
  gate->open();
  index.waitUntilIdle();
  EXPECT_EQ(index.itemWithIdentifier(last)->attributeSet.title, "Renamed later");
  EXPECT_TRUE(index.itemWithIdentifier("added-later"));  // not deleted as unlisted
  EXPECT_FALSE(index.itemWithIdentifier("take-1"));       // deleted later, stays deleted
  EXPECT_EQ(index.allIdentifiers().size(), CSSearchableIndex::kReplaceChunk + 1);
}

TEST_F(SearchIndex, AnAbandonedReplacementKeepsWhatItFilledAndTheNextOneGoesOnWithTheRest) {
  const size_t total = 2 * CSSearchableIndex::kReplaceChunk + 10;
  std::vector<CSSearchableItem> items;
  for (size_t i = 0; i < total; ++i) items.push_back(keyed("take-" + std::to_string(i), "Take", "k"));
  auto gate = std::make_shared<FillGate>();
  struct Opener {
    std::shared_ptr<FillGate> gate;
    ~Opener() { gate->open(); }
  } opener{gate};
  gate->blockAt = 5;
  auto reached = gate->reached.get_future();
  index.replaceAllSearchableItems(items, {}, [gate](CSSearchableItem& i) {
    (*gate)(i);
    i.attributeSet.duration = 3.0;
  });
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  index.indexSearchableItems({keyed("filed-at-the-end", "Last take", "k")});  // a write the end waits for
  index.abandonReplacements();
  gate->open();
  index.waitUntilIdle();

  // The entry being filled is finished and written with the four before it; nothing unfilled is.
  EXPECT_EQ(gate->filled.load(), 5u);
  std::vector<std::string> stored = index.allIdentifiers();
  EXPECT_EQ(stored.size(), 6u);
  for (const std::string& id : stored) {
    if (id != "filed-at-the-end") {
      EXPECT_EQ(index.itemWithIdentifier(id)->attributeSet.duration, 3.0) << id;
    }
  }
  EXPECT_TRUE(index.itemWithIdentifier("filed-at-the-end"));

  // The next launch fills only what is missing, and ends with every entry.
  std::atomic<size_t> filledNext{0};
  index.replaceAllSearchableItems(items, {}, [&](CSSearchableItem& i) {
    ++filledNext;
    i.attributeSet.duration = 3.0;
  });
  index.waitUntilIdle();
  EXPECT_EQ(filledNext.load(), total - 5);
  EXPECT_EQ(index.allIdentifiers().size(), total);  // the entry filed at the end was not listed: deleted
}

}  // namespace

// --- The process's end during a replacement of the default index ---

// Run only as a child process by the test below. Starts a long replacement in the default index
// whose filler uses an object that the process's end destroys (made on the worker after the
// worker started, so exit() destroys it before anything registered earlier), and returns while
// entries are being filled. The child exits with 3 when the worker used the object after its end.
TEST(SearchIndexEnd, DISABLED_ReturnsWhileTheDefaultIndexFillsEntries) {
  struct Witness {
    bool alive = true;
    ~Witness() { alive = false; }
  };
  std::vector<CSSearchableItem> items;
  for (int i = 0; i < 100000; ++i) items.push_back(keyed("take-" + std::to_string(i), "Take", "k"));
  auto started = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  CSSearchableIndex::defaultSearchableIndex().replaceAllSearchableItems(items, {}, [started, once](CSSearchableItem&) {
    static Witness witness;
    if (!witness.alive) _exit(3);
    std::call_once(*once, [&] { started->set_value(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!witness.alive) _exit(3);
  });
  ASSERT_EQ(started->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Runs the disabled test `name` of this file in a child process; answers its wait status.
static int statusOfChildTest(const std::string& name) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SearchIndexEnd." + name;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

TEST(SearchIndexEnd, TheDefaultIndexsWorkerStopsBeforeTheObjectsItUsesAreDestroyed) {
  int status = statusOfChildTest("DISABLED_ReturnsWhileTheDefaultIndexFillsEntries");
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the worker ran on after the objects it uses were destroyed";
}

// Run only as a child process by the test below. After the stop that main() runs at its end, a
// write, a replacement or a read that needs the worker starts nothing: the work is left for the next
// launch, and reads answer from what the file holds.
TEST(SearchIndexEnd, DISABLED_StartsNothingAfterTheExitStop) {
  CSSearchableIndex& index = CSSearchableIndex::defaultSearchableIndex();
  index.indexSearchableItems({keyed("before", "Before the end", "k")});
  index.waitUntilIdle();
  ProcessEnd::runBeforeExit();

  std::atomic<int> ran{0};
  index.indexSearchableItems(
      {keyed("late", "Late take", "k")}, [&](const std::optional<std::string>&) { ++ran; },
      [&](CSSearchableItem&) { ++ran; });
  index.replaceAllSearchableItems({keyed("late", "Late take", "k")}, [&](const std::optional<std::string>&) { ++ran; },
                                  [&](CSSearchableItem&) { ++ran; });
  index.deleteSearchableItemsWithIdentifiers({"before"}, [&](const std::optional<std::string>&) { ++ran; });
  index.waitUntilIdle();
  EXPECT_EQ(ran.load(), 0) << "a job ran after the exit stop";
  EXPECT_EQ(index.allIdentifiers(), std::vector<std::string>{"before"});
  EXPECT_EQ(index.search("before").size(), 1u);
}

TEST(SearchIndexEnd, AfterTheExitStopNothingIsStartedAndReadsStillAnswer) {
  int status = statusOfChildTest("DISABLED_StartsNothingAfterTheExitStop");
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's expectations failed (its output is above)";
}
