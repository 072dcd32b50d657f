// Rename, move, new folder, registration of new files and removal: the disk and the tree stay in step.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/Helper.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/foundation/NSLog.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// One rename scenario: description labels failures, input is the text typed, result is the
// expected return of rename and nameAfter the expected name afterwards, changed or not.
struct RenameCase {
  const char* description;
  std::string existing;  // created in Documents/Work; a trailing "/" makes a folder
  std::string input;
  bool result;
  std::string nameAfter;
  std::vector<std::string> alsoPresent;  // other files in Work before the rename
};

class Rename : public LibraryTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, MovesTheEntryAndRenamesTheNode) {
  const RenameCase& c = GetParam();
  fs::path work = documents() / "Work";
  std::string name = c.existing;
  // A trailing slash marks a folder: the slash is dropped and a file is put inside it, so the
  // folder exists on disk and its content can be checked after the rename.
  bool folder = name.back() == '/';
  if (folder) {
    name.pop_back();
    makeFile(work / name / "inside.m4a");
  } else {
    makeFile(work / name);
  }
  for (auto& other : c.alsoPresent) makeFile(work / other);
  // Node keys are local() followed by the path below Documents.
  auto node = store().itemWithKey(local() + "/Work/" + name);
  ASSERT_TRUE(node);
  // Marked unread first, so that reading isRead after a real rename shows that the rename set it.
  node->setIsRead(false);

  EXPECT_EQ(node->rename(c.input), c.result) << c.description;
  EXPECT_EQ(node->filename(), c.nameAfter) << c.description;
  EXPECT_TRUE(fs::exists(work / c.nameAfter)) << c.description;
  // Only a changed name requires the old entry to be gone and the key to follow; refused and
  // unchanged cases keep both as they were.
  if (c.nameAfter != name) {
    EXPECT_FALSE(fs::exists(work / name)) << c.description;
    EXPECT_TRUE(node->isRead()) << "a renamed node is marked read";
    EXPECT_EQ(node->key(), local() + "/Work/" + c.nameAfter);
  }
  if (folder) {
    EXPECT_TRUE(fs::exists(fs::path(node->fullPath()) / "inside.m4a"));
  }
}

// Examples: "A.MP3" renamed "B" keeps its extension as ".mp3"; in "x/y\\z:w" slashes and the
// backslash become hyphens and the colon an underscore; 300 n's are cut to 251 so that with ".m4a"
// the name is exactly 255 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rename,
    testing::Values(RenameCase{"a file keeps its extension, lower-cased", "A.MP3", "B", true, "B.mp3", {}},
                    RenameCase{"white space only changes nothing", "a.m4a", " \t\n ", true, "a.m4a", {}},
                    RenameCase{"the current name changes nothing", "a.m4a", "  a\n", true, "a.m4a", {}},
                    RenameCase{"a taken name fails", "a.m4a", "b", false, "a.m4a", {"b.m4a"}},
                    RenameCase{"separators are replaced", "a.m4a", "x/y\\z:w", true, "x-y-z_w.m4a", {}},
                    RenameCase{"a dot-dot name is refused", "a.m4a", "..", false, "a.m4a", {}},
                    RenameCase{"a folder is renamed whole", "Old/", "New", true, "New", {}},
                    RenameCase{"a dot name for a folder is refused", "Old/", ".", false, "Old", {}},
                    RenameCase{"a long name is cut so that the name with its extension fits", "a.m4a",
                               std::string(300, 'n'), true, std::string(251, 'n') + ".m4a", {}}));

// Target already holds x.m4a, so the moved file becomes "x 1.m4a"; it is placed first among
// Target's children and only sortChildren puts it into the sorted order.
TEST_F(LibraryTest, MoveToGivesAUniqueNameAndPutsTheNodeFirst) {
  makeFile(documents() / "Work" / "x.m4a", 1000);
  makeFile(documents() / "Target" / "x.m4a", 5000);
  makeFile(documents() / "Target" / "newer.m4a", 6000);
  auto node = store().itemWithKey(local() + "/Work/x.m4a");
  auto work = node->parent();
  auto target = store().itemWithKey(local() + "/Target");
  // Target is listed before the move, so the moved node goes into an already loaded list.
  target->loadChildren();

  ASSERT_TRUE(node->moveTo(target));
  EXPECT_EQ(node->filename(), "x 1.m4a");
  EXPECT_EQ(node->parent(), target);
  EXPECT_EQ(names(target), (std::vector<std::string>{"x 1.m4a", "newer.m4a", "x.m4a"}));
  EXPECT_TRUE(names(work).empty());
  // A moved node keeps its unread state, unlike a renamed one.
  EXPECT_FALSE(node->isRead());
  EXPECT_EQ(testsupport::readFile(documents() / "Target" / "x 1.m4a"), "x");
  target->sortChildren();
  EXPECT_EQ(names(target), (std::vector<std::string>{"newer.m4a", "x.m4a", "x 1.m4a"}));
}

TEST_F(LibraryTest, MoveToAFolderInsideItselfFailsAndChangesNothing) {
  makeFile(documents() / "Outer" / "Inner" / "a.m4a");
  auto outer = store().itemWithKey(local() + "/Outer");
  auto inner = store().itemWithKey(local() + "/Outer/Inner");
  inner->children();  // listed (and indexed, which reads the fake file's duration) before the capture
  CSSearchableIndex::defaultSearchableIndex().waitUntilIdle();  // the index's log lines come before it
  // Capturing starts only now, so the single expected line comes from the refused move.
  NSLogCapture log;
  // Moving Outer into its own child fails; Outer stays under the local root with its name, and the
  // file below stays where it was.
  EXPECT_FALSE(outer->moveTo(inner));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(outer->parent(), store().localRoot());
  EXPECT_EQ(outer->filename(), "Outer");
  EXPECT_TRUE(fs::exists(documents() / "Outer" / "Inner" / "a.m4a"));
}

struct NewFolderCase {
  const char* description;
  // The text typed for the new folder's name.
  std::string input;
  std::string created;  // "" when nothing is made
};

class NewFolder : public LibraryTest, public testing::WithParamInterface<NewFolderCase> {};

TEST_P(NewFolder, CreatesAValidNameOrNothing) {
  const NewFolderCase& c = GetParam();
  makeDir(documents() / "Taken");
  makeFile(documents() / "a.m4a", 1000);
  auto root = store().localRoot();
  auto before = listDir(documents());
  // 77 is a marker: a failed newFolder must leave it untouched, while success overwrites it with
  // the new node's position among root's children.
  size_t index = 77;
  auto node = root->newFolder(c.input, &index);
  if (c.created.empty()) {
    EXPECT_FALSE(node) << c.description;
    EXPECT_EQ(index, 77u) << c.description;
    EXPECT_EQ(listDir(documents()), before) << c.description;
    return;
  }
  ASSERT_TRUE(node) << c.description;
  EXPECT_EQ(node->filename(), c.created);
  EXPECT_TRUE(fs::is_directory(documents() / c.created));
  EXPECT_EQ(root->children()[index], node);
  EXPECT_FALSE(node->isRead());
  EXPECT_FALSE(store().isUnread(node->key())) << "a new folder is unread in memory only";
}

// Input is trimmed of surrounding white space and "/:/" becomes "-_-" by the same replacement
// rename uses; blank, taken, "." and ".." create nothing.
INSTANTIATE_TEST_SUITE_P(Cases, NewFolder,
                         testing::Values(NewFolderCase{"a plain name", "  Interviews \n", "Interviews"},
                                         NewFolderCase{"separators and colons", "/:/", "-_-"},
                                         NewFolderCase{"blank", " \t ", ""},
                                         NewFolderCase{"taken", "Taken", ""},
                                         NewFolderCase{"dot-dot", "..", ""},
                                         NewFolderCase{"dot", ".", ""}));

// The loaded Work node still stands for a folder, but on disk Work is now a plain file, so
// creating Sub in it fails: no node, no child added, and at least one log line.
TEST_F(LibraryTest, NewFolderThatCannotBeCreatedGivesNoNode) {
  makeDir(documents() / "Work");
  auto work = store().itemWithKey(local() + "/Work");
  work->loadChildren();
  fs::remove(documents() / "Work");
  testsupport::writeFile(documents() / "Work", "a file now");
  NSLogCapture log;
  EXPECT_FALSE(work->newFolder("Sub"));
  EXPECT_TRUE(work->children().empty());
  EXPECT_GE(log.lines().size(), 1u);
}

// insertChild registers an entry that already exists on disk in a loaded folder and reports the
// position it took.
TEST_F(LibraryTest, InsertChildRegistersAWrittenFile) {
  makeFile(documents() / "Work" / "old.m4a", 1000);
  auto work = store().itemWithKey(local() + "/Work");
  work->loadChildren();

  makeFile(documents() / "Work" / "take.m4a", 2000);
  size_t index = 99;
  auto file = work->insertChild("take.m4a", &index);
  ASSERT_TRUE(file);
  // The new file lands at index 0, ahead of old.m4a.
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(file->parent(), work);
  EXPECT_TRUE(store().isUnread(file->key())) << "a new file is unread in the saved set";

  makeDir(documents() / "Work" / "Sub", 500);
  auto folder = work->insertChild("Sub", &index);
  ASSERT_TRUE(folder);
  // The folder also takes index 0, ahead of the file inserted just before it.
  EXPECT_EQ(index, 0u) << "folders lead";
  EXPECT_FALSE(folder->isRead());
  // A new folder is unread on its node only, whereas a new file's key is put into the store's
  // unread set.
  EXPECT_FALSE(store().isUnread(folder->key()));

  // Registering the same name again reuses its node.
  EXPECT_EQ(work->insertChild("take.m4a"), file);
  // Three children: old.m4a, take.m4a and Sub, with no duplicate for the repeated name.
  EXPECT_EQ(work->children().size(), 3u);
}

// Work's children are not loaded yet: insertChild lists the folder from disk and returns the node
// already listed for a.m4a, at index 1 of two children.
TEST_F(LibraryTest, InsertChildIntoAnUnopenedFolderFindsTheListedNode) {
  makeFile(documents() / "Work" / "a.m4a", 1000);
  makeFile(documents() / "Work" / "b.m4a", 2000);
  makeDir(documents() / "Unopened");
  auto work = store().itemWithKey(local() + "/Work");
  ASSERT_FALSE(work->childrenIsLoad());
  size_t index = 99;
  auto node = work->insertChild("a.m4a", &index);
  ASSERT_TRUE(node);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(work->children().size(), 2u);

  auto unopened = store().itemWithKey(local() + "/Unopened");
  ASSERT_TRUE(unopened);
  // A name missing on disk gives no node and sets the index to kNotFound.
  EXPECT_FALSE(unopened->insertChild("missing.m4a", &index));
  EXPECT_EQ(index, RecordItem::kNotFound);
  // Not a folder.
  index = 5;
  // On a file node nothing happens, and the index keeps its earlier value 5.
  EXPECT_FALSE(node->insertChild("x.m4a", &index));
  EXPECT_EQ(index, 5u);
}

TEST_F(LibraryTest, RemoveDeletesAndDetaches) {
  makeFile(documents() / "Work" / "a.m4a");
  makeFile(documents() / "Work" / "Sub" / "b.m4a");
  auto a = store().itemWithKey(local() + "/Work/a.m4a");
  auto sub = store().itemWithKey(local() + "/Work/Sub");
  auto work = a->parent();
  // Both a file and a folder holding a file are deleted from disk and detached from Work.
  EXPECT_TRUE(a->remove());
  EXPECT_TRUE(sub->remove());
  EXPECT_FALSE(fs::exists(documents() / "Work" / "a.m4a"));
  EXPECT_FALSE(fs::exists(documents() / "Work" / "Sub"));
  EXPECT_TRUE(work->children().empty());
  EXPECT_FALSE(a->parent());

  // Nothing on disk any more: still true, and the node leaves.
  makeFile(documents() / "Work" / "c.m4a");
  auto c = work->insertChild("c.m4a");
  fs::remove(documents() / "Work" / "c.m4a");
  // remove on a node whose file is already gone still returns true and takes the node out of its
  // parent.
  EXPECT_TRUE(c->remove());
  EXPECT_TRUE(work->children().empty());
}

TEST_F(LibraryTest, AFailedDeletionKeepsTheNode) {
  // Entries of /proc cannot be deleted, not even by root.
  auto root = RecordItem::initWithPath("/proc/self");
  auto entry = RecordItem::initWithPath("status");
  root->addChild(entry);
  NSLogCapture log;
  EXPECT_FALSE(entry->remove());
  EXPECT_EQ(entry->parent(), root);
  // The failure is logged once, naming the full path joined from the parent's and the child's.
  EXPECT_EQ(log.count("/proc/self/status"), 1u);
}
