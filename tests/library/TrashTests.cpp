// The trash: moving items into wrappers, the trash list, putting back (also when the name was taken
// or the folder chain is gone), refused stored paths, emptying.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/services/CSSearchableIndex.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/foundation/NSLog.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Builds a property list whose only entry, Path, holds the stored path exactly as given; the path
// is spliced into the text without escaping, so each refused form below reaches the trash as
// written, including the empty one that yields an empty string element.
std::string propertiesWithPath(const std::string& path) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict><key>Path</key><string>" +
         path + "</string></dict></plist>\n";
}

}  // namespace

// Trash tests run on the LibraryTest store: trash() is the folder inside the library where each
// trashed item sits in a wrapper folder beside the Properties.plist that records its original
// path.
class Trash : public LibraryTest {
 protected:
  fs::path trash() const { return library() / "Trash"; }
  // A wrapper made by hand, as an earlier run would have left it.
  void makeWrapper(const std::string& uuid, const std::string& storedPath, const std::string& item, double mtime) {
    makeFile(trash() / uuid / item);
    testsupport::writeFile(trash() / uuid / "Properties.plist", propertiesWithPath(storedPath));
    // The date is set last because writing the item and the property list into the folder would
    // move its modification time again; the trash list orders wrappers by this time.
    setMtime(trash() / uuid, mtime);
  }
};

TEST_F(Trash, AFileGoesIntoAWrapperAndComesBack) {
  makeFile(documents() / "Work" / "Take 1.m4a", 1000, "audio");
  auto node = store().itemWithKey(local() + "/Work/Take 1.m4a");
  auto work = node->parent();
  const std::string key = node->key();

  // A successful move detaches the node from the tree at once: it has no parent and its folder
  // Work lists nothing.
  ASSERT_TRUE(node->moveToTrash());
  EXPECT_FALSE(node->parent());
  EXPECT_TRUE(names(work).empty());
  auto wrappers = listDir(trash());
  ASSERT_EQ(wrappers.size(), 1u);
  // A wrapper is named like a hyphenated UUID: 8 + 4 + 4 + 4 + 12 hex digits plus 4 hyphens gives
  // 36 characters.
  EXPECT_EQ(wrappers[0].size(), 36u);
  EXPECT_EQ(listDir(trash() / wrappers[0]), (std::vector<std::string>{"Properties.plist", "Take 1.m4a"}));

  // The trash list is read back from the wrappers on disk, so it holds a new item rather than the
  // moved node; it comes back unread.
  auto list = store().generateTrash();
  ASSERT_EQ(list.size(), 1u);
  auto trashed = list[0];
  EXPECT_TRUE(trashed->inTrash());
  EXPECT_FALSE(trashed->isRead());
  EXPECT_EQ(trashed->displayKey(), store().trashRoot()->displayFilename() + " - Take 1.m4a");
  // The stored path is split into the root's name followed by each folder and the file name, here
  // the local root, "Work", "Take 1.m4a".
  EXPECT_EQ(trashed->trashKeyPaths(), (std::vector<std::string>{local(), "Work", "Take 1.m4a"}));

  // Putting back moves the file to its stored path, deletes the wrapper and makes the item
  // reachable under its old key again, with its contents unchanged.
  ASSERT_TRUE(trashed->putBack());
  EXPECT_TRUE(listDir(trash()).empty()) << "the wrapper is removed";
  EXPECT_TRUE(store().generateTrash().empty());
  auto back = store().itemWithKey(key);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->inTrash());
  EXPECT_FALSE(back->isRead());
  EXPECT_EQ(testsupport::readFile(documents() / "Work" / "Take 1.m4a"), "audio");
}

TEST_F(Trash, PuttingBackOntoATakenNameGivesAUniqueName) {
  makeFile(documents() / "a.m4a", 1000, "first");
  ASSERT_TRUE(store().itemWithKey(local() + "/a.m4a")->moveToTrash());
  makeFile(documents() / "a.m4a", 2000, "second");
  // The second a.m4a is inserted into the tree by hand so the store knows the name is taken before
  // the first one returns.
  store().localRoot()->insertChild("a.m4a");

  ASSERT_TRUE(store().generateTrash().at(0)->putBack());
  // The returning file takes the first free numbered name, "a 1.m4a", and the newer file keeps the
  // plain name.
  EXPECT_EQ(testsupport::readFile(documents() / "a 1.m4a"), "first");
  EXPECT_EQ(testsupport::readFile(documents() / "a.m4a"), "second");
  EXPECT_TRUE(store().itemWithKey(local() + "/a 1.m4a"));
}

TEST_F(Trash, PuttingBackRebuildsAFolderChainThatWasDeleted) {
  makeFile(documents() / "Work" / "Deep" / "x.m4a");
  ASSERT_TRUE(store().itemWithKey(local() + "/Work/Deep/x.m4a")->moveToTrash());
  // Removing Work deletes the whole chain Work/Deep, so the stored path now points through two
  // missing folders.
  ASSERT_TRUE(store().itemWithKey(local() + "/Work")->remove());

  ASSERT_TRUE(store().generateTrash().at(0)->putBack());
  EXPECT_TRUE(fs::exists(documents() / "Work" / "Deep" / "x.m4a"));
  auto node = store().itemWithKey(local() + "/Work/Deep/x.m4a");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->parent()->isFolder());
  // Both folders are made again as folder nodes, and the root gains only Work, so its count is 1.
  EXPECT_EQ(store().localRoot()->count(), 1);
}

TEST_F(Trash, AFolderIsTrashedWholeAndItsFilesGoBackOneByOne) {
  makeFile(documents() / "Work" / "Folder" / "x.m4a");
  makeFile(documents() / "Work" / "Folder" / "y.m4a");
  ASSERT_TRUE(store().itemWithKey(local() + "/Work/Folder")->moveToTrash());
  EXPECT_FALSE(fs::exists(documents() / "Work" / "Folder"));

  // A trashed folder is one wrapper and one list item whose children are its files; count 2 means
  // both were carried along.
  auto list = store().generateTrash();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->filename(), "Folder");
  EXPECT_EQ(list[0]->count(), 2);
  auto x = list[0]->childWithFilename("x.m4a");
  // Each child keeps its own way back through the folder it was trashed with, which lets x return
  // alone.
  EXPECT_EQ(x->backTrashKeyPaths(), (std::vector<std::string>{local(), "Work", "Folder", "x.m4a"}));

  ASSERT_TRUE(x->putBack());
  EXPECT_TRUE(fs::exists(documents() / "Work" / "Folder" / "x.m4a"));
  EXPECT_EQ(store().generateTrash().size(), 1u) << "the folder with y stays in the trash";
}

TEST_F(Trash, TheListIsNewestFirstAndLeavesOutEmptyWrappers) {
  // Wrapper dates 1000, 3000 and 2000 give the order new, mid, old, newest first.
  makeWrapper("00000000-0000-0000-0000-000000000001", local() + "/old.m4a", "old.m4a", 1000);
  makeWrapper("00000000-0000-0000-0000-000000000002", local() + "/new.m4a", "new.m4a", 3000);
  makeWrapper("00000000-0000-0000-0000-000000000003", local() + "/mid.m4a", "mid.m4a", 2000);
  // A wrapper with neither an item nor a property list is left out of the list.
  fs::create_directories(trash() / "00000000-0000-0000-0000-000000000004");
  std::vector<std::string> order;
  for (auto& item : store().generateTrash()) order.push_back(item->filename());
  EXPECT_EQ(order, (std::vector<std::string>{"new.m4a", "mid.m4a", "old.m4a"}));
}

TEST_F(Trash, StoredPathsThatLeaveTheLibraryAreRefused) {
  const std::string refused[] = {
      "",                             // no component
      local() + "/../escape.m4a",     // climbs out
      local() + "/./x.m4a",           // dot component
      "/" + local() + "/x.m4a",       // absolute
      local() + "//x.m4a",            // empty component
      "Nowhere/x.m4a",                // no such root
      RecordsManager::cloudName() + "/x.m4a",  // no cloud container here
  };
  int n = 0;
  for (const auto& stored : refused) {
    // The prefix is 35 characters and n runs 0 to 6, so each name is a single digit longer and 36
    // long; the dates 1001 to 1007 are all distinct.
    std::string uuid = "00000000-0000-0000-0000-00000000000" + std::to_string(n++);
    makeWrapper(uuid, stored, "x.m4a", 1000 + n);
  }
  for (auto& item : store().generateTrash()) {
    NSLogCapture log;
    // The parent is the wrapper item, so a failure message names the wrapper whose stored path was
    // refused.
    EXPECT_FALSE(item->putBack()) << item->parent()->filename();
    EXPECT_TRUE(item->parent()) << "the item stays in the trash";
    EXPECT_GE(log.lines().size(), 1u) << "refusals are logged";
  }
  // No refused path wrote anything into the library or next to it, and all seven wrappers are
  // still listed afterwards.
  EXPECT_EQ(listDir(documents()).size(), 0u);
  EXPECT_FALSE(fs::exists(library() / "escape.m4a"));
  EXPECT_EQ(store().generateTrash().size(), std::size(refused));
}

TEST_F(Trash, ACorruptPropertiesFileIsLoggedAndTheTrashStillLists) {
  makeFile(trash() / "A" / "x.m4a");
  // Wrapper names need not look like UUIDs; "A" holds a property list cut off mid-string.
  testsupport::writeFile(trash() / "A" / "Properties.plist", "<plist><dict><key>Path</key><string>broken");
  makeWrapper("B", local() + "/y.m4a", "y.m4a", 2000);
  auto list = store().generateTrash();
  // The unreadable property list does not stop the listing: both wrappers still give an item.
  ASSERT_EQ(list.size(), 2u);
  for (auto& item : list) {
    if (item->filename() != "x.m4a") continue;
    NSLogCapture log;
    EXPECT_FALSE(item->putBack());
    // Only x, whose property list cannot be read, is put back here; the log names the file it
    // could not read.
    EXPECT_GE(log.count("Properties.plist"), 1u);
  }
}

TEST_F(Trash, RemovingATrashedItemDeletesItsWrapper) {
  makeFile(documents() / "a.m4a");
  ASSERT_TRUE(store().itemWithKey(local() + "/a.m4a")->moveToTrash());
  auto item = store().generateTrash().at(0);
  // Removing a trashed item deletes its wrapper from disk and from the trash root's children.
  ASSERT_TRUE(item->remove());
  EXPECT_TRUE(listDir(trash()).empty());
  EXPECT_TRUE(store().trashRoot()->children().empty());
}

TEST_F(Trash, EmptyingDeletesTheFolderAndTheNextTrashingMakesItAgain) {
  makeFile(documents() / "a.m4a");
  makeFile(documents() / "b.m4a");
  ASSERT_TRUE(store().itemWithKey(local() + "/a.m4a")->moveToTrash());
  store().emptyTrash();
  // Emptying removes the trash folder itself, and the next move into the trash makes it again with
  // one wrapper.
  EXPECT_FALSE(fs::exists(trash()));
  ASSERT_TRUE(store().itemWithKey(local() + "/b.m4a")->moveToTrash());
  EXPECT_EQ(listDir(trash()).size(), 1u);
}

TEST_F(Trash, AReminderTakesItsSideFileAlongAndIsScheduledAgain) {
  LocalNotificationCenter& center = LocalNotificationCenter::shared();
  fs::path sounds = store().remindersRoot()->fullPath();
  makeFile(sounds / "Wake.aif");
  // The side file carries the reminder's key and a fire time one hour after the pinned clock, so
  // the reminder is still due.
  makeSideFile(sounds / "Wake.plist", "wake-key", testsupport::kPinnedNow + 3600, 0);
  auto node = store().itemWithKey(RecordsManager::remindersName() + "/Wake.aif");
  ASSERT_TRUE(node);
  node->restoreReminder();
  ASSERT_EQ(center.scheduledLocalNotifications().size(), 1u);
  // Trashing cancels the scheduled notification and takes the side file into the same wrapper,
  // leaving the reminders folder empty.
  ASSERT_TRUE(node->moveToTrash());
  EXPECT_TRUE(center.scheduledLocalNotifications().empty());
  EXPECT_TRUE(listDir(sounds).empty());
  auto wrapper = listDir(trash()).at(0);
  EXPECT_EQ(listDir(trash() / wrapper), (std::vector<std::string>{"Properties.plist", "Wake.aif", "Wake.plist"}));

  // Putting back restores both files and schedules the reminder again under the same key and
  // sound.
  ASSERT_TRUE(store().generateTrash().at(0)->putBack());
  EXPECT_EQ(listDir(sounds), (std::vector<std::string>{"Wake.aif", "Wake.plist"}));
  auto scheduled = center.scheduledLocalNotifications();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].userInfo.at("Key"), "wake-key");
  EXPECT_EQ(scheduled[0].soundName, "Wake.aif");
}

// A move into the trash that fails (here the file went from the disk behind the library's back)
// leaves the item as it was: still unread, still found by the search, its reminder still due, and
// no wrapper in the trash.
TEST_F(Trash, AMoveThatFailsLeavesReadMarkSearchEntryAndReminderAlone) {
  LocalNotificationCenter& center = LocalNotificationCenter::shared();
  fs::path sounds = store().remindersRoot()->fullPath();
  makeFile(sounds / "Wake.aif");
  makeSideFile(sounds / "Wake.plist", "wake-key", testsupport::kPinnedNow + 3600, 0);
  auto node = store().itemWithKey(RecordsManager::remindersName() + "/Wake.aif");
  ASSERT_TRUE(node);
  node->restoreReminder();
  node->setIsRead(false);
  node->updateSearchWithItem(node);
  auto& index = CSSearchableIndex::defaultSearchableIndex();
  // Counts the index entries equal to the node's key, so 1 means the entry is neither dropped nor
  // doubled.
  const auto entries = [&] {
    auto all = index.allIdentifiers();
    return std::count(all.begin(), all.end(), node->key());
  };
  ASSERT_EQ(entries(), 1);
  ASSERT_EQ(center.scheduledLocalNotifications().size(), 1u);

  // The audio file is deleted behind the store's back, so the move into the trash has nothing to
  // move and fails.
  fs::remove(sounds / "Wake.aif");
  EXPECT_FALSE(node->moveToTrash());
  EXPECT_EQ(node->parent(), store().remindersRoot());
  EXPECT_FALSE(node->isRead());
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(center.scheduledLocalNotifications().size(), 1u);
  // The trash folder may never have been made, or it may exist and be empty; either way no wrapper
  // is left.
  EXPECT_TRUE(!fs::exists(trash()) || listDir(trash()).empty()) << "no wrapper is left behind";
}
