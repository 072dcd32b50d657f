#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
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
