// The folder list: the home's device segment, opening folders, new folders, insertions and the
// chain that keeps the lists on the stack current.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "browser/RecordCell.h"
#include "browser/RecordsViewController.h"
#include "library/CloudMetadataQuery.h"
#include "library/Helper.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Adds helpers that reach the home controller, its current folder list and any presented alert,
// and that read a list's rows by filename, so each test drives the screens through the same paths.
class FolderListTest : public ListTemplateTest {
 protected:
  // Asks ControllerFactory each time rather than keeping a pointer, so a call after a segment
  // change or a push sees the controller as it is then.
  std::shared_ptr<GroupViewController> home() { return ControllerFactory::groupViewController(); }
  // Gives the table a fixed 390 by 700 frame and lays it out before returning, so later cell and
  // header queries run against a sized table.
  std::shared_ptr<RecordsViewController> deviceList() {
    auto list = std::dynamic_pointer_cast<RecordsViewController>(home()->contentViewController());
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; on a failed cast it returns null and the caller's own ASSERT stops the test.
    EXPECT_TRUE(list);
    if (list) {
      list->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
      list->tableView()->layoutIfNeeded();
    }
    return list;
  }
  // Flattens every section in order, so comparing the result with names(...) checks both which
  // rows are shown and their order.
  static std::vector<std::string> rows(const std::shared_ptr<RecordsViewController>& list) {
    std::vector<std::string> names;
    for (const auto& group : list->recordsGroupArray())
      for (const auto& item : group) names.push_back(item->filename());
    return names;
  }
  // Looks only in section 0; on a miss it records a non-fatal failure and returns row -1 in
  // section -1, so the test goes on with a path that matches no row.
  static NSIndexPath rowNamed(const std::shared_ptr<RecordsViewController>& list, const std::string& name) {
    const auto& group = list->recordsGroupArray().at(0);
    for (size_t i = 0; i < group.size(); ++i)
      if (group[i]->filename() == name) return NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0);
    ADD_FAILURE() << "no row " << name;
    return NSIndexPath::indexPathForRow(-1, -1);
  }
  // Reads the last controller on the main stack, which is the list just pushed; the result is null
  // when the top is not a RecordsViewController.
  static std::shared_ptr<RecordsViewController> topList() {
    return std::dynamic_pointer_cast<RecordsViewController>(ControllerFactory::mainViewController()->viewControllers().back());
  }
  // Drains the main loop first so an alert presented on a later turn is already showing, then
  // yields null when nothing, or something other than an alert, is presented.
  static std::shared_ptr<UIAlertController> shownAlert() {
    RunLoop::main().runUntilIdle();
    return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  }
};
}  // namespace

// The device segment's list is rooted at the local root: its rows follow the root's children in
// order, and the home title comes from the root's display name.
TEST_F(FolderListTest, TheDeviceSegmentListsTheRootsChildrenWithRowsAndHeader) {
  auto list = deviceList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->parentItem(), store().localRoot());
  EXPECT_TRUE(home()->canRecording()) << "the recording panel shows under a folder list";
  EXPECT_EQ(rows(list), names(store().localRoot()));
  EXPECT_EQ(home()->title(), store().localRoot()->displayFilename());

  auto table = list->tableView();
  // Asks the list as data source for the cell, then checks that the first row's cell is bound to
  // the first item and reports back to the list.
  auto cell = std::dynamic_pointer_cast<RecordCell>(list->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->item(), list->recordsGroupArray()[0][0]);
  EXPECT_EQ(cell->delegate(), std::static_pointer_cast<RecordCellDelegate>(list));
  // The header call returns an optional; value_or(nullptr) turns an empty result into null so the
  // ASSERT below fails instead of dereferencing.
  auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(list->viewForHeaderInSection(*table, 0).value_or(nullptr));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->textLabel()->text(), uppercaseString(store().localRoot()->displayIntro()));
}

TEST_F(FolderListTest, WhileASearchFiltersTheRowsTheHeaderCountsOnlyTheRowsShown) {
  auto list = deviceList();
  list->didSelectRowAtIndexPath(*list->tableView(), rowNamed(list, "Alpha"));
  RunLoop::main().runUntilIdle();
  // After the tap the top of the stack must be a new list; the inequality check rules out topList
  // returning the device list when nothing was pushed.
  auto alpha = topList();
  ASSERT_TRUE(alpha && alpha != list);
  alpha->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  // Reads the header afresh on each call and yields a fixed placeholder when there is none, so a
  // missing header shows up as a readable mismatch.
  auto header = [&] {
    auto view = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(
        alpha->viewForHeaderInSection(*alpha->tableView(), 0).value_or(nullptr));
    return view ? view->textLabel()->text() : std::string("(no header)");
  };
  EXPECT_EQ(uppercaseString(folder("Alpha")->displayIntro()), header());
  // Typing "Recording 1" keeps only names that contain it; of Alpha's recordings that is Recording
  // 10 to 19, so ten rows remain.
  ASSERT_TRUE(alpha->searchBar()->typeText("Recording 1"));
  RunLoop::main().runUntilIdle();
  const auto& shown = alpha->recordsGroupArray()[0];
  ASSERT_EQ(10u, shown.size()) << "Recording 10 to 19";
  // Sums only the shown rows, so the expected header is the count 10 plus the size of those ten
  // files, not Alpha's totals.
  uint64_t bytes = 0;
  for (const auto& item : shown) bytes += item->size();
  EXPECT_EQ(uppercaseString(Helper::shared().recordingStringWithCount(10) + RecordsManager::displayComponentsSeparator() +
                            Helper::shared().displaySize(bytes)),
            header());
}

TEST_F(FolderListTest, TappingAFolderOpensItUnlessEditing) {
  auto list = deviceList();
  auto table = list->tableView();
  const auto alpha = rowNamed(list, "Alpha");

  // In editing mode the tap only selects the row, so the stack keeps just its one controller;
  // editing is switched off before the real tap.
  table->setEditing(true);
  list->didSelectRowAtIndexPath(*table, alpha);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(ControllerFactory::mainViewController()->viewControllers().size(), 1u) << "editing: selected, not opened";
  table->setEditing(false);

  list->didSelectRowAtIndexPath(*table, alpha);
  RunLoop::main().runUntilIdle();
  // The pushed list takes Alpha as its parent, has the device list as delegate, and the home's
  // parentItem follows the folder on top.
  auto sub = topList();
  ASSERT_TRUE(sub);
  EXPECT_NE(sub, list);
  EXPECT_EQ(sub->parentItem(), folder("Alpha"));
  EXPECT_EQ(sub->delegate(), std::static_pointer_cast<RecordsViewControllerDelegate>(list));
  EXPECT_EQ(sub->title(), "Alpha");
  EXPECT_EQ(rows(sub).size(), 22u) << "20 recordings and two sub-folders";
  EXPECT_EQ(home()->parentItem(), folder("Alpha")) << "new items go into the folder on top";
}

TEST_F(FolderListTest, TheNewFolderAlertAcceptsOnlyANameWithText) {
  auto list = deviceList();
  list->addFolderAction();
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->textFields().size(), 1u);
  auto field = alert->textFields()[0];
  ASSERT_TRUE(list->doneAction());
  // Each step selects all before typing, so its text replaces the previous one; the empty step
  // clears the field with deleteBackward instead of typing.
  struct Step {
    const char* typed;
    bool enabled;
  };
  // Blank, whitespace-only and newline-and-tab entries keep Done disabled; " Drafts " enables it,
  // and the folder is then made as "Drafts" without the spaces.
  for (const Step& s : {Step{"", false}, Step{"   ", false}, Step{" \n\t", false}, Step{" Drafts ", true}}) {
    SCOPED_TRACE(testing::Message() << "typed '" << s.typed << "'");
    field->becomeFirstResponder();
    field->selectAll();
    if (*s.typed)
      field->typeText(s.typed);
    else
      field->deleteBackward();
    EXPECT_EQ(list->doneAction()->isEnabled(), s.enabled);
  }
  field->resignFirstResponder();
  const size_t before = rows(list).size();
  // Chooses the action by the list's own done action title; once chosen, the list drops both its
  // done action and its text field.
  ASSERT_TRUE(alert->chooseActionWithTitle(list->doneAction()->title()));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(list->doneAction());
  EXPECT_FALSE(list->textField());
  ASSERT_EQ(rows(list).size(), before + 1);
  // The new row lands where the root's child order puts "Drafts", not simply at the end.
  EXPECT_EQ(rows(list), names(store().localRoot())) << "shown where the folder puts it";
  EXPECT_TRUE(fs::is_directory(documents() / "Drafts"));

  // A taken name makes nothing and says nothing.
  list->addFolderAction();
  // The second alert takes the same name; choosing Done adds no row and no second alert follows.
  alert = shownAlert();
  ASSERT_TRUE(alert);
  alert->textFields()[0]->becomeFirstResponder();
  alert->textFields()[0]->typeText("Drafts");
  alert->textFields()[0]->resignFirstResponder();
  ASSERT_TRUE(alert->chooseActionWithTitle(list->doneAction()->title()));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(rows(list).size(), before + 1);
  EXPECT_FALSE(shownAlert());
}

TEST_F(FolderListTest, ChangesInASubfolderReachTheListsBelow) {
  auto list = deviceList();
  list->didSelectRowAtIndexPath(*list->tableView(), rowNamed(list, "Alpha"));
  RunLoop::main().runUntilIdle();
  auto alpha = topList();
  ASSERT_TRUE(alpha);
  // Alpha's table is sized and laid out before its row is tapped, as the device list is in
  // deviceList.
  alpha->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  alpha->tableView()->layoutIfNeeded();
  alpha->didSelectRowAtIndexPath(*alpha->tableView(), rowNamed(alpha, "Sub A"));
  RunLoop::main().runUntilIdle();
  auto subA = topList();
  ASSERT_TRUE(subA);
  ASSERT_NE(subA, alpha);

  // A folder made from the deepest list into the device root is shown by the home's list at 0.
  size_t index = 0;
  // The folder is made in the local root while Sub A's list is on top; addFolder with Sub A as
  // sender and the root as parent travels down the chain.
  auto made = store().localRoot()->newFolder("From deep", &index);
  ASSERT_TRUE(made);
  subA->addFolder(*subA, made, store().localRoot());
  EXPECT_EQ(rows(list).at(0), "From deep");
  // Alpha does not own the root, so its list keeps its 22 rows and passes the change on to the
  // list below.
  EXPECT_EQ(rows(alpha).size(), 22u) << "not Alpha's folder: passed on";

  // Moving recordings out of Alpha into Beta: the home's list reloads and the counts follow.
  const std::string before = store().localRoot()->childWithFilename("Alpha")->displayIntro();
  // Takes the last three rows of Alpha's only section as the items to move.
  auto items = ContentTableViewController::Items{alpha->recordsGroupArray()[0].end() - 3, alpha->recordsGroupArray()[0].end()};
  // The call returns the items that could not be moved; empty means all three went to Beta,
  // leaving 22 - 3 = 19 rows.
  auto failed = alpha->batchRemoveActionWithType(ContentTableViewController::BatchMove, items, folder("Beta"));
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(rows(alpha).size(), 19u);
  EXPECT_NE(folder("Alpha")->displayIntro(), before) << "Alpha's count changed";
  EXPECT_EQ(rows(list), names(store().localRoot())) << "reloaded";

  // A new item inserted into Alpha's list while it is on top is selected and handled as a tap.
  fs::copy_file(documents() / "Beta" / "Recording 01.wav", documents() / "Alpha" / "Fresh.wav");
  auto fresh = folder("Alpha")->insertChild("Fresh.wav", &index);
  ASSERT_TRUE(fresh);
  // Pops Sub A's list so Alpha's is on top again; the insert sent through home() then reaches that
  // list, which selects the new row and grows from 19 to 20.
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();
  home()->insertItem(fresh, index);
  const auto path = alpha->indexPathForItem(fresh);
  ASSERT_TRUE(path);
  EXPECT_EQ(alpha->tableView()->indexPathForSelectedRow(), path);
  EXPECT_EQ(rows(alpha).size(), 20u);
}

namespace {
// Points the library at a temporary cloud folder holding three recordings, so the home's second
// segment lists a cloud root.
class CloudFolderListTest : public FolderListTest {
 protected:
  void SetUp() override {
    // The variable and the three files are set before the base SetUp, so the store that setup
    // builds already finds the cloud folder and its content.
    setenv("MURMELIO_CLOUD_DIR", container_.path().c_str(), 1);
    for (const char* name : {"Recording 1.wav", "Recording 2.wav", "Notes.wav"})
      testsupport::writeFile(cloud() / name, testsupport::silentWav(8000, 800));
    FolderListTest::SetUp();
  }
  void TearDown() override {
    // The base teardown runs before the variable is cleared, the reverse of the order in SetUp.
    FolderListTest::TearDown();
    unsetenv("MURMELIO_CLOUD_DIR");
  }
  fs::path cloud() const { return container_.path() / "Documents"; }
  testsupport::TempDir container_;
};
}  // namespace

TEST_F(CloudFolderListTest, ACloudReportMergesMatchingNewItemsAndDropsRemovedOnes) {
  auto h = home();
  // The home must have six segments; index 1 followed by a value-changed event switches its
  // content to the cloud root's list.
  ASSERT_EQ(h->segmentedControl()->numberOfSegments(), 6);
  h->segmentedControl()->setSelectedSegmentIndex(1);
  h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  auto list = std::dynamic_pointer_cast<RecordsViewController>(h->contentViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->parentItem(), store().cloudRoot());
  list->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  list->tableView()->layoutIfNeeded();
  // The search text "recording" keeps Recording 1 and Recording 2 but drops Notes.wav, giving two
  // rows.
  list->searchBar()->setText("recording");
  list->research();
  ASSERT_EQ(rows(list).size(), 2u);

  testsupport::writeFile(cloud() / "Recording 0.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(cloud() / "Other.wav", testsupport::silentWav(8000, 800));
  fs::remove(cloud() / "Recording 2.wav");
  // The report names one matching and one non-matching addition and one removal, each already made
  // on disk above.
  CloudChangeReport report;
  report.added = {(cloud() / "Recording 0.wav").string(), (cloud() / "Other.wav").string()};
  report.removed = {(cloud() / "Recording 2.wav").string()};
  store().queryDidUpdate(report);
  // The list is unchanged right after queryDidUpdate; only after the main loop is drained does the
  // merge appear.
  EXPECT_EQ(rows(list).size(), 2u) << "merged on a later turn of the main loop";
  RunLoop::main().runUntilIdle();

  std::vector<std::string> expected;
  // Builds the expected rows from the cloud root's children whose names start with "Recording"
  // (rfind at 0), so Other.wav is left out and Recording 2 is gone: one in, one out, still two.
  for (const auto& item : store().cloudRoot()->children())
    if (item->filename().rfind("Recording", 0) == 0) expected.push_back(item->filename());
  EXPECT_EQ(rows(list), expected) << "only the new match, at its place among the matches";
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
  EXPECT_TRUE(list->lastBatchFailures().empty()) << "the removed row is not reported as a failure";
}

// The folder list keeps one play list for its life: after a cloud merge the player's queue is
// still the list's, so trashing a recording takes it out of what "next" plays.
TEST_F(CloudFolderListTest, AfterACloudMergeNextNeverReachesATrashedRecording) {
  // Picks the cloud segment and sizes its table, as the previous test does.
  auto h = home();
  h->segmentedControl()->setSelectedSegmentIndex(1);
  h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  auto list = std::dynamic_pointer_cast<RecordsViewController>(h->contentViewController());
  ASSERT_TRUE(list);
  list->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  list->tableView()->layoutIfNeeded();
  auto player = PlayingCenter::shared();
  // Tapping Notes.wav with no search active starts the player on the list's own play list.
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(list, "Notes.wav")));
  ASSERT_TRUE(player->currentItem());
  const auto queue = player->items();
  ASSERT_EQ(queue, list->playRecords());

  // Adding one cloud recording gives four rows; the queue handle taken before the merge now holds
  // four items too.
  testsupport::writeFile(cloud() / "Recording 0.wav", testsupport::silentWav(8000, 800));
  CloudChangeReport report;
  report.added = {(cloud() / "Recording 0.wav").string()};
  store().queryDidUpdate(report);
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(4u, rows(list).size());
  EXPECT_EQ(queue, list->playRecords()) << "the same array, changed in place";
  EXPECT_EQ(4u, queue->size());

  // The trashed item is looked up by row; after the trash the player's queue no longer contains
  // it.
  auto trashed = list->itemForIndexPath(rowNamed(list, "Recording 2.wav"));
  list->moveToTrash({trashed});
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(list->lastBatchFailures().empty());
  EXPECT_EQ(std::find(player->items()->begin(), player->items()->end(), trashed), player->items()->end());
  // Steps next up to three times, stopping early if nothing is current, and checks each new
  // current item.
  for (size_t step = 0; step < 3 && player->currentItem(); ++step) {
    player->nextItem();
    EXPECT_NE(player->currentItem(), trashed) << "step " << step;
  }
  // The player is shared across tests, so it is stopped before this one ends.
  player->stop();
}
