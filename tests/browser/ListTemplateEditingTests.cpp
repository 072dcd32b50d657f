// The list template's edit mode and toolbar, swipe actions, renaming in place and batch changes:
// trashing a selection, moving between folders, and changes that fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "browser/RecordCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"
#include "shell/ControllerFactory.h"
#include "screens/PlayViewController.h"
#include "shell/ReminderViewController.h"
#include "tests/browser/ListTemplateFixture.h"

namespace fs = std::filesystem;

namespace {
// Holds the enabled state of the edit toolbar's four buttons; the defaulted equality lets a test
// compare all four in one expectation.
struct ToolbarState {
  bool play, share, action, trash;
  bool operator==(const ToolbarState&) const = default;
};
// Reads the buttons in the fixed order play, share, action, trash, the same order as the expected
// states below.
ToolbarState toolbarOf(const std::shared_ptr<FolderTestList>& list) {
  return {list->playButtonItem()->isEnabled(), list->shareButtonItem()->isEnabled(),
          list->actionButtonItem()->isEnabled(), list->trashButtonItem()->isEnabled()};
}
}  // namespace

// Entering edit mode makes Done the only right bar item, disables the whole toolbar while nothing
// is selected and dims the search bar to half opacity.
TEST_F(ListTemplateTest, EditModeSelectsFiveAndMovesThemToTheTrash) {
  auto list = showList("Beta");
  auto table = list->tableView();
  ASSERT_TRUE(UITestDriver::tapBarItem(list->editBarButtonItem()));
  EXPECT_TRUE(table->isEditing());
  EXPECT_EQ(list->rightBarButtonItems(), std::vector{list->doneBarButtonItem()});
  EXPECT_EQ(toolbarOf(list), (ToolbarState{false, false, false, false}));
  EXPECT_FLOAT_EQ(list->searchBar()->alpha(), 0.5f);

  const std::vector<std::string> chosen{"Recording 20", "Recording 17", "Recording 11", "Recording 05", "Recording 02"};
  std::vector<fs::path> files;
  // The paths are taken before trashing, because itemNamed finds only rows that are still shown.
  for (const auto& name : chosen) {
    files.push_back(itemNamed(list, name)->fullPath());
    ASSERT_TRUE(UITestDriver::tapRow(table, rowOf(list, name)));
  }
  EXPECT_EQ(table->indexPathsForSelectedRows().size(), 5u);
  EXPECT_EQ(toolbarOf(list), (ToolbarState{true, true, true, true}));

  // Trashing updates every view of the data together. Rows, table, play queue and the unfiltered
  // search source all drop to 15, the files leave the folder, and the trash holds five. With the
  // selection gone the toolbar is off again.
  ASSERT_TRUE(UITestDriver::tapBarItem(list->trashButtonItem()));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(list->rowNames().size(), 15u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 15);
  EXPECT_EQ(list->playRecords()->size(), 15u);
  EXPECT_EQ(list->recordsSearchRef().size(), 15u);
  for (const auto& name : chosen) EXPECT_FALSE(itemNamed(list, name)) << name;
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_EQ(store().generateTrash().size(), 5u);
  EXPECT_EQ(toolbarOf(list), (ToolbarState{false, false, false, false}));
  EXPECT_FALSE(ControllerFactory::groupViewController()->isTrashEmpty());

  // Done leaves editing and restores the search bar's full opacity.
  ASSERT_TRUE(UITestDriver::tapBarItem(list->doneBarButtonItem()));
  EXPECT_FALSE(table->isEditing());
  EXPECT_FLOAT_EQ(list->searchBar()->alpha(), 1.0f);
}

// Play needs at least one recording in the selection; share, action and trash also accept folders.
// Tapping a selected row again deselects it.
TEST_F(ListTemplateTest, TheToolbarFollowsTheSelection) {
  auto list = showList("Alpha");
  auto table = list->tableView();
  list->beginEdit();
  UITestDriver::tapRow(table, rowOf(list, "Sub A"));
  EXPECT_EQ(toolbarOf(list), (ToolbarState{false, true, true, true})) << "folders only: no play";
  UITestDriver::tapRow(table, rowOf(list, "Recording 03"));
  EXPECT_EQ(toolbarOf(list), (ToolbarState{true, true, true, true}));
  UITestDriver::tapRow(table, rowOf(list, "Recording 03"));
  UITestDriver::tapRow(table, rowOf(list, "Sub A"));
  EXPECT_EQ(toolbarOf(list), (ToolbarState{false, false, false, false})) << "the last row deselected";
}

// A recording's swipe offers four actions and a folder's three. The second swipe leaves Sub A
// open, and beginEdit closes it as the table enters editing.
TEST_F(ListTemplateTest, EditWhileARowIsSwipedClosesItsActions) {
  auto list = showList("Alpha");
  auto table = list->tableView();
  EXPECT_EQ(UITestDriver::swipeRow(table, rowOf(list, "Recording 04")).size(), 4u) << "a recording: four actions";
  EXPECT_EQ(UITestDriver::swipeRow(table, rowOf(list, "Sub A")).size(), 3u) << "a folder: no action sheet";
  ASSERT_TRUE(table->swipedRow());
  list->beginEdit();
  EXPECT_FALSE(table->swipedRow());
  EXPECT_TRUE(table->isEditing());
  EXPECT_EQ(toolbarOf(list), (ToolbarState{false, false, false, false}));
}

// The tap makes Recording 09 current; the first of its swipe actions is the trash.
TEST_F(ListTemplateTest, TheSwipedTrashActionTrashesThePlayingRowAndClosesThePanel) {
  auto list = showList("Alpha");
  auto table = list->tableView();
  UITestDriver::tapRow(table, rowOf(list, "Recording 09"));
  auto playing = itemNamed(list, "Recording 09");
  ASSERT_EQ(PlayingCenter::shared()->currentItem(), playing);
  UITestDriver::swipeRow(table, rowOf(list, "Recording 09"));
  ASSERT_EQ(table->shownRowActions().size(), 4u);
  table->shownRowActions().front()->perform(rowOf(list, "Recording 09"));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(itemNamed(list, "Recording 09"));
  EXPECT_FALSE(PlayingCenter::shared()->currentItem()) << "the player let go before the file moved";
  EXPECT_FALSE(fs::exists(documents() / "Alpha" / "Recording 09.wav"));
}

// Recording 18 is an MP3, since (18 − 1) % 4 = 1, and the rename keeps that extension.
TEST_F(ListTemplateTest, ALongPressRenamesTheRowInPlace) {
  auto list = showList("Gamma");
  auto table = list->tableView();
  auto item = itemNamed(list, "Recording 18");
  // The row's rect is kept because after the rename the old name no longer finds a row.
  const CGRect row = table->rectForRowAtIndexPath(rowOf(list, "Recording 18"));
  auto cell = longPressRow(list, "Recording 18");
  ASSERT_TRUE(cell);
  auto field = cell->innerTextField();
  ASSERT_TRUE(field) << "the name became a text field";
  // The field is emptied first so the new name is exactly the typed text.
  field->setText("");
  ASSERT_TRUE(UITestDriver::typeText(field, "Chorus"));
  ASSERT_TRUE(UITestDriver::pressReturn(field));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(item->filename(), "Chorus.mp3");
  EXPECT_TRUE(fs::exists(documents() / "Gamma" / "Chorus.mp3"));

  list->beginEdit();
  // In edit mode the same press on the same spot leaves the name as a label.
  ASSERT_TRUE(UITestDriver::longPress(table, CGPointMake(200, CGRectGetMidY(row))));
  cell = std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath(rowOf(list, "Chorus")));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->innerTextField()) << "no renaming while editing";
}

// Beta already holds Recording 01.wav and Recording 06.mp3, so each moved file takes the suffix "
// 1". Alpha drops from 22 rows to 20, and Beta grows from 20 children to 22.
TEST_F(ListTemplateTest, AMoveBetweenFoldersTakesTheRowsAway) {
  auto list = showList("Alpha");
  auto beta = folder("Beta");
  auto items = std::vector{itemNamed(list, "Recording 01"), itemNamed(list, "Recording 06")};
  list->saveViewControllerMoveTo(items, beta);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(itemNamed(list, "Recording 01"));
  EXPECT_FALSE(itemNamed(list, "Recording 06"));
  EXPECT_EQ(list->rowNames().size(), 20u);
  EXPECT_TRUE(fs::exists(documents() / "Beta" / "Recording 01 1.wav")) << "a unique name beside Beta's own";
  EXPECT_TRUE(fs::exists(documents() / "Beta" / "Recording 06 1.mp3"));
  EXPECT_EQ(beta->children().size(), 22u);
  EXPECT_TRUE(list->lastBatchFailures().empty());
}

// Recording 20 is an AMR file, since (20 − 1) % 4 = 3. The run loop does not run here: the
// folder's row already shows its new intro when the call returns.
TEST_F(ListTemplateTest, AMoveIntoAFolderShownInTheSameListRefreshesItsRow) {
  auto list = showList("Alpha");
  auto sub = itemNamed(list, "Sub A");
  list->saveViewControllerMoveTo({itemNamed(list, "Recording 20")}, sub);
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Sub A" / "Recording 20.amr"));
  auto cell = std::dynamic_pointer_cast<RecordCell>(list->tableView()->cellForRowAtIndexPath(rowOf(list, "Sub A")));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->innerDetailTextLabel()->text(), sub->displayIntro()) << "the folder row shows its new count";
}

// The library keeps Gamma's item while its directory is gone, so the move into it fails for every
// item. The failed items are returned, and their rows, queue entries and files stay. Their names
// are kept in lastBatchFailures, and an alert names them.
TEST_F(ListTemplateTest, AFailedBatchChangeKeepsItsRowsAndSaysWhichFailed) {
  auto list = showList("Alpha");
  auto gone = folder("Gamma");
  fs::remove_all(documents() / "Gamma");  // the destination vanished behind the library's back
  auto items = std::vector{itemNamed(list, "Recording 01"), itemNamed(list, "Recording 02")};
  const auto failed = list->batchRemoveActionWithType(ContentTableViewController::BatchMove, items, gone);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(failed, items);
  EXPECT_TRUE(itemNamed(list, "Recording 01"));
  EXPECT_TRUE(itemNamed(list, "Recording 02"));
  // Still 22 rows: 20 recordings and two folders.
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 22);
  EXPECT_EQ(list->playRecords()->size(), 20u);
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Recording 01.wav"));
  EXPECT_EQ(list->lastBatchFailures(), (std::vector<std::string>{"Recording 01", "Recording 02"}));
  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert) << "the user is told";
  EXPECT_NE(alert->message().find("Recording 02"), std::string::npos);
}

// The item belongs to Beta, which this list does not show. Trashing it through Alpha's list leaves
// the file, the rows and the trash as they were.
TEST_F(ListTemplateTest, ABatchChangeOfItemsTheListDoesNotShowChangesNothing) {
  auto list = showList("Alpha");
  auto other = folder("Beta")->childWithFilename("Recording 03.m4a");
  ASSERT_TRUE(other);
  list->moveToTrash({other});
  EXPECT_TRUE(fs::exists(documents() / "Beta" / "Recording 03.m4a"));
  EXPECT_EQ(list->rowNames().size(), 22u);
  EXPECT_TRUE(store().generateTrash().empty());
}

TEST_F(ListTemplateTest, RenamingAReminderOpensTheReminderEditorInstead) {
  // A side file with the recording's name and a .plist extension is written before the list loads.
  makeSideFile(documents() / "Gamma" / "Recording 19.plist", "k19", 2e9, -1);
  auto list = showList("Gamma");
  auto item = itemNamed(list, "Recording 19");
  // setNeedReload makes the item read itself again, after which it counts as a reminder. Renaming
  // a reminder from the play screen presents the reminder editor, with the list as its delegate,
  // and the row gets no text field.
  item->setNeedReload();
  ASSERT_TRUE(item->isReminder());
  list->playingItem(ControllerFactory::playViewController().get(), item, PlayViewActionRename);
  RunLoop::main().runUntilIdle();
  auto editor = std::dynamic_pointer_cast<ReminderViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->item(), item);
  EXPECT_EQ(editor->reminderDelegate(), std::static_pointer_cast<ReminderViewControllerDelegate>(list));
  auto cell = std::dynamic_pointer_cast<RecordCell>(list->tableView()->cellForRowAtIndexPath(rowOf(list, "Recording 19")));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->innerTextField()) << "no inline renaming of a reminder";
}

// The third swipe action is the rename. Performing it closes the row's actions, then turns the
// name into a text field in place.
TEST_F(ListTemplateTest, TheSwipedRenameActionClosesTheSwipeAndRenamesInPlace) {
  auto list = showList("Gamma");
  auto table = list->tableView();
  const auto row = rowOf(list, "Recording 19");
  ASSERT_EQ(UITestDriver::swipeRow(table, row).size(), 4u);
  table->shownRowActions().at(2)->perform(row);
  EXPECT_FALSE(table->swipedRow()) << "the row's actions closed";
  auto cell = std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath(row));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->innerTextField()) << "the name became a text field";
}
