// The store: roots, key lookup, the unread set in read.plist and its launch clean-up, the
// timeline and the calendar counts, the launch load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string plistWithKeys(const std::vector<std::string>& keys) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>";
  for (auto& k : keys) s += "<key>" + k + "</key><true/>";
  return s + "</dict></plist>\n";
}

std::vector<std::string> keysOf(const std::map<std::string, bool>& dict) {
  std::vector<std::string> out;
  for (auto& [k, v] : dict) out.push_back(k);
  return out;
}

}  // namespace

TEST_F(LibraryTest, RootsHaveTheirKeyNamesFoldersAndFlags) {
  auto local = store().localRoot();
  auto reminders = store().remindersRoot();
  auto trash = store().trashRoot();
  EXPECT_EQ(local->path(), store().localName());
  EXPECT_EQ(local->fullPath(), documents().string());
  EXPECT_EQ(reminders->path(), "Reminders");
  EXPECT_EQ(reminders->fullPath(), (library() / "Sounds").string());
  EXPECT_TRUE(reminders->isReminder());
  EXPECT_EQ(trash->path(), "Trash");
  EXPECT_EQ(trash->fullPath(), (library() / "Trash").string());
  EXPECT_TRUE(trash->inTrash());
  EXPECT_TRUE(fs::is_directory(library() / "Sounds"));
  EXPECT_TRUE(fs::is_directory(library() / "Trash"));
  EXPECT_EQ(store().localRoot(), local) << "made once";
}

TEST_F(LibraryTest, ItemWithKeyFollowsTheTreeOrGivesNull) {
  makeFile(documents() / "Work" / "a.m4a");
  makeFile(store().remindersRoot()->fullPath() + "/r.aif");
  const std::pair<std::string, std::string> cases[] = {
      {local() + "/Work/a.m4a", "a.m4a"},
      {local() + "/Work", "Work"},
      {local(), local()},
      {"Reminders/r.aif", "r.aif"},
      {"Trash", "Trash"},
      {"", ""},
      {"Nowhere/Work", ""},
      {local() + "/Work/missing.m4a", ""},
      {local() + "/Work/a.m4a/deeper", ""},
      {RecordsManager::cloudName() + "/a.m4a", ""},
  };
  for (auto& [key, name] : cases) {
    auto node = store().itemWithKey(key);
    if (name.empty()) {
      EXPECT_FALSE(node) << key;
    } else {
      ASSERT_TRUE(node) << key;
      EXPECT_EQ(node->path(), name) << key;
    }
  }
}

TEST_F(LibraryTest, TheUnreadSetIsSavedOnlyWhenItChanges) {
  const fs::path file = store().readFilePath();
  store().setRead(false, "k1", false);
  EXPECT_FALSE(fs::exists(file)) << "not saved when asked not to";
  store().setRead(false, "k1", true);
  EXPECT_FALSE(fs::exists(file)) << "already unread: nothing to write";
  store().setRead(false, "k2", true);
  ASSERT_TRUE(fs::exists(file));
  setMtime(file, 1000);
  store().setRead(true, "absent", true);
  struct stat st;
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000) << "reading an absent key writes nothing";

  // A later launch reads what was saved.
  store().resetForTesting();
  EXPECT_EQ(keysOf(store().readDict()), (std::vector<std::string>{"k1", "k2"}));
  store().setRead(true, "k1", true);
  store().resetForTesting();
  EXPECT_EQ(keysOf(store().readDict()), (std::vector<std::string>{"k2"}));
}

TEST_F(LibraryTest, NewFilesStayUnreadAcrossALaunchNewFoldersDoNot) {
  makeDir(documents() / "Work");
  auto work = store().itemWithKey(local() + "/Work");
  work->loadChildren();
  makeFile(documents() / "Work" / "take.m4a");
  makeDir(documents() / "Work" / "Sub");
  ASSERT_TRUE(work->insertChild("take.m4a"));
  ASSERT_TRUE(work->insertChild("Sub"));
  store().resetForTesting();
  EXPECT_FALSE(store().itemWithKey(local() + "/Work/take.m4a")->isRead());
  EXPECT_TRUE(store().itemWithKey(local() + "/Work/Sub")->isRead());

  // Reading a folder marks everything below it read, saved.
  auto node = store().itemWithKey(local() + "/Work");
  node->readWithItem(node);
  store().resetForTesting();
  EXPECT_TRUE(store().itemWithKey(local() + "/Work/take.m4a")->isRead());
}

TEST_F(LibraryTest, TheLaunchCheckDropsKeysOfDeletedFilesOnly) {
  makeFile(documents() / "Work" / "kept.m4a");
  const std::string cloudKey = RecordsManager::cloudName() + "/far.m4a";
  fs::create_directories(library());
  testsupport::writeFile(store().readFilePath(),
                         plistWithKeys({local() + "/Work/kept.m4a", local() + "/Work/gone.m4a", cloudKey}));
  store().checkDeletedKeys();
  std::vector<std::string> expected{cloudKey, local() + "/Work/kept.m4a"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keysOf(store().readDict()), expected)
      << "a cloud key stays while there is no cloud container";
  store().resetForTesting();
  EXPECT_EQ(keysOf(store().readDict()).size(), 2u) << "the clean-up was saved";

  // A launch that drops nothing does not write the file.
  setMtime(store().readFilePath(), 1000);
  store().checkDeletedKeys();
  struct stat st;
  ::stat(store().readFilePath().c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

TEST_F(LibraryTest, ACorruptUnreadFileGivesAnEmptySetAndALogLine) {
  fs::create_directories(library());
  testsupport::writeFile(store().readFilePath(), "<plist><dict><key>x</key>");
  NSLogCapture log;
  EXPECT_TRUE(store().readDict().empty());
  EXPECT_EQ(log.count("read.plist"), 1u);
  store().setRead(false, "k", true);
  store().resetForTesting();
  EXPECT_EQ(keysOf(store().readDict()), (std::vector<std::string>{"k"})) << "the next save replaces it whole";
}

TEST_F(LibraryTest, TimelineAndCalendarCountTheFilesOfEveryTree) {
  EXPECT_TRUE(store().generateTimelineRecords().empty());
  EXPECT_TRUE(store().generateRecordsDictionary().empty());
  store().resetForTesting();  // the next launch finds these files

  // 2026-03-14 10:00, 2026-03-14 08:00, 2026-03-02 12:00, 2026-02-27 12:00 UTC.
  makeFile(documents() / "a.m4a", 1773482400);
  makeFile(documents() / "Work" / "Deep" / "b.m4a", 1773475200);
  makeFile(store().remindersRoot()->fullPath() + "/c.aif", 1772452800);
  makeFile(documents() / "Work" / "d.m4a", 1772193600);
  makeFile(store().trashRoot()->fullPath() + "/W/e.m4a", 1773482400);
  std::vector<std::string> order;
  for (auto& item : store().generateTimelineRecords()) order.push_back(item->filename());
  EXPECT_EQ(order, (std::vector<std::string>{"a.m4a", "b.m4a", "c.aif", "d.m4a"}));

  auto dict = store().generateRecordsDictionary();
  auto key = [](NSInteger y, NSInteger m, NSInteger d = NSDateComponentUndefined) {
    NSDateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    return c;
  };
  ASSERT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict[key(2026, 3)], (std::map<NSDateComponents, NSInteger>{{key(2026, 3, 2), 1}, {key(2026, 3, 14), 2}}));
  EXPECT_EQ(dict[key(2026, 2)], (std::map<NSDateComponents, NSInteger>{{key(2026, 2, 27), 1}}));
}

TEST_F(LibraryTest, TheLaunchLoadLoadsDeviceAndRemindersButNotTheTrash) {
  makeFile(documents() / "Work" / "a.m4a");
  makeFile(store().remindersRoot()->fullPath() + "/r.aif");
  store().loadRecords();
  EXPECT_TRUE(store().queryDidEnd());
  EXPECT_TRUE(store().localRoot()->childrenIsLoad());
  EXPECT_TRUE(store().localRoot()->children().front()->childrenIsLoad());
  EXPECT_TRUE(store().remindersRoot()->childrenIsLoad());
  EXPECT_FALSE(store().trashRoot()->childrenIsLoad());
}
