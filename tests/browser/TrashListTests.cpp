// The trash list over the library fixture: listing what was trashed, playing one item alone,
// putting items back (a trashed folder with its content), deleting after a confirmation, and
// emptying the whole trash — hidden rows included — after a question that counts every item.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/RecordCell.h"
#include "browser/GroupViewController.h"
#include "browser/TrashViewController.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Helpers that trash fixture items, push a sized trash list, find its rows, cells and headers, and
// answer a presented alert by title, so each test drives the trash screen through the same paths.
class TrashListTest : public ListTemplateTest {
 protected:
  // Looks the item up by name in a fixture folder and moves it to the trash; a failed ASSERT here
  // only leaves this helper, and the test itself goes on.
  void trash(const std::string& folderName, const std::string& name) {
    auto item = folder(folderName)->childWithFilename(name);
    ASSERT_TRUE(item) << name;
    ASSERT_TRUE(item->moveToTrash()) << name;
  }
  // Pushes without animation, gives the table a fixed frame and drains the main loop, so loading
  // work queued for later turns has finished by the time the list is returned.
  std::shared_ptr<TrashViewController> showTrash() {
    auto list = TrashViewController::create();
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(list, false);
    list->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
    list->tableView()->layoutIfNeeded();
    RunLoop::main().runUntilIdle();
    return list;
  }
  static std::vector<std::string> rows(TrashViewController& list) {
    std::vector<std::string> names;
    for (const auto& group : list.recordsGroupArray())
      for (const auto& item : group) names.push_back(item->filename());
    return names;
  }
  // Searches only section 0; on a miss it records a failure and returns row -1, which matches no
  // row.
  static NSIndexPath rowNamed(TrashViewController& list, const std::string& name) {
    for (size_t row = 0; row < list.recordsGroupArray()[0].size(); ++row)
      if (list.recordsGroupArray()[0][row]->filename() == name) return NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0);
    ADD_FAILURE() << name;
    return NSIndexPath::indexPathForRow(-1, 0);
  }
  // Drains the loop so a sheet shown on a later turn is present, returns false when no alert is
  // showing, and drains again after choosing so the chosen action's effects are done before the
  // caller checks them.
  static bool choose(const std::string& title) {
    RunLoop::main().runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
    if (!alert) return false;
    const bool chosen = alert->chooseActionWithTitle(title);
    RunLoop::main().runUntilIdle();
    return chosen;
  }
  fs::path trashFolder() { return fs::path(store().trashRoot()->fullPath()); }
  // A recording written into documents/<folder path> and taken into its folder node.
  void addRecording(const RecordItem::Ptr& parent, const std::string& name) {
    ASSERT_TRUE(parent);
    testsupport::writeFile(fs::path(parent->fullPath()) / name, testsupport::silentWav(8000, 8000));
    size_t index = 0;
    // Adds the file's node to the folder, so the library sees what was just written on disk.
    ASSERT_TRUE(parent->insertChild(name, &index)) << name;
  }
  // Takes the table's live cell for the named row; the result is null when that cell is not a
  // RecordCell.
  static std::shared_ptr<RecordCell> cellNamed(TrashViewController& list, const std::string& name) {
    return std::dynamic_pointer_cast<RecordCell>(list.tableView()->cellForRowAtIndexPath(rowNamed(list, name)));
  }
  static std::vector<std::string> titles(const std::vector<std::shared_ptr<UIPreviewAction>>& actions) {
    std::vector<std::string> out;
    for (const auto& action : actions) out.push_back(action->title());
    return out;
  }
  static std::shared_ptr<TrashViewController> topTrash() {
    return std::dynamic_pointer_cast<TrashViewController>(
        ControllerFactory::mainViewController()->mainNavigationController()->topViewController());
  }
  // Fills a freshly made header view through updateGroupCell for section 0, giving the text the
  // list would put in its header without relying on a header view being on screen.
  static std::string headerText(TrashViewController& list) {
    auto header = std::make_shared<UITableViewHeaderFooterView>("Header");
    list.updateGroupCell(header, 0);
    return header->textLabel()->text();
  }
};

}  // namespace

// Showing the trash turns on the player's ignore-repeat setting; a tapped recording is loaded
// alone and not started, and the setting is turned off again only when the last trash list is
// gone.
TEST_F(TrashListTest, ARecordingTappedWhileIdleIsLoadedAloneAndTheRepeatSettingComesBackWhenTheTrashGoes) {
  auto player = PlayingCenter::shared();
  // Sets the player to false first, so the true read right after showing the trash can only come
  // from the list.
  player->setIgnoreRepeatMode(false);
  trash("Alpha", "Recording 01.wav");
  trash("Alpha", "Recording 05.wav");
  auto list = showTrash();
  EXPECT_TRUE(player->ignoreRepeatMode());
  EXPECT_EQ(2u, rows(*list).size());
  EXPECT_EQ("Trash", list->title());

  // Tapping a row while idle loads the recording without playing it; the play button then starts
  // it.
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Recording 05.wav")));
  EXPECT_EQ("Recording 05.wav", player->currentItem() ? player->currentItem()->filename() : "");
  EXPECT_FALSE(player->isPlaying());
  ASSERT_EQ(1u, player->items()->size());  // alone: no queue of the whole trash
  EXPECT_TRUE(list->playOrStopButtonItem()->isEnabled());
  EXPECT_TRUE(UITestDriver::tapBarItem(list->playOrStopButtonItem()));
  EXPECT_TRUE(player->isPlaying());
  player->stop();

  // A nested list (a second trash screen) does not end the setting; the last one to go restores it.
  auto second = TrashViewController::create();
  ControllerFactory::mainViewController()->mainNavigationController()->popToRootViewControllerAnimated(false);
  list.reset();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(player->ignoreRepeatMode());
  second.reset();
  EXPECT_FALSE(player->ignoreRepeatMode());
}

TEST_F(TrashListTest, PutBackRestoresRecordingsAndAWholeFolderAndTellsTheHomeWhenTheTrashIsEmpty) {
  trash("Alpha", "Recording 02.mp3");
  auto sub = folder("Alpha")->childWithFilename("Sub A");
  ASSERT_TRUE(sub);
  // A file is written into Sub A and taken into its node before the folder is trashed, so the
  // trashed folder carries content to list and to put back.
  testsupport::writeFile(documents() / "Alpha" / "Sub A" / "inner.wav", testsupport::silentWav(8000, 800));
  size_t index = 0;
  ASSERT_TRUE(sub->insertChild("inner.wav", &index));
  trash("Alpha", "Sub A");
  auto list = showTrash();
  ASSERT_EQ(2u, rows(*list).size());

  // The trashed folder opens into a nested list of its content.
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Sub A")));
  RunLoop::main().runUntilIdle();
  // Tapping the trashed folder pushes a nested trash list titled after it and showing its content.
  auto nested = std::dynamic_pointer_cast<TrashViewController>(
      ControllerFactory::mainViewController()->mainNavigationController()->topViewController());
  ASSERT_TRUE(nested);
  EXPECT_EQ("Sub A", nested->title());
  EXPECT_EQ(std::vector<std::string>{"inner.wav"}, rows(*nested));
  // Pops the nested list so the row actions below act on the main trash list.
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);

  // Put back through the row actions: the recording, then the folder with its nested content.
  auto titles = UITestDriver::swipeRow(list->tableView(), rowNamed(*list, "Recording 02.mp3"));
  ASSERT_EQ((std::vector<std::string>{"Delete", "Put Back"}), titles);
  ASSERT_TRUE(UITestDriver::tapRowAction(list->tableView(), rowNamed(*list, "Recording 02.mp3"), "Put Back"));
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Recording 02.mp3"));
  UITestDriver::swipeRow(list->tableView(), rowNamed(*list, "Sub A"));
  // Putting the folder back restores it with its nested file; with both rows gone the home reports
  // an empty trash.
  ASSERT_TRUE(UITestDriver::tapRowAction(list->tableView(), rowNamed(*list, "Sub A"), "Put Back"));
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Sub A" / "inner.wav"));
  EXPECT_TRUE(rows(*list).empty());
  EXPECT_TRUE(ControllerFactory::groupViewController()->isTrashEmpty());
}

TEST_F(TrashListTest, DeleteAsksWithTheCountAndEmptyRemovesEveryItemEvenWhileASearchHidesSome) {
  // Trashes four Beta recordings so there are two to delete and two to keep.
  for (const std::string name : {"Recording 01.wav", "Recording 02.mp3", "Recording 05.wav", "Recording 09.wav"})
    trash("Beta", name);
  auto list = showTrash();
  ASSERT_EQ(4u, rows(*list).size());

  // Two selected rows deleted from the editing toolbar, after the question.
  list->beginEdit();
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Recording 01.wav")));
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Recording 02.mp3")));
  // With two rows selected the play button is disabled, since only a single recording is played
  // alone.
  EXPECT_FALSE(list->playOrStopButtonItem()->isEnabled());  // two rows: nothing to play alone
  ASSERT_TRUE(UITestDriver::tapBarItem(list->deleteButtonItem()));
  // The confirmation names the number of selected items, here 2.
  EXPECT_EQ((std::vector<std::string>{"Delete 2 Items", "Cancel"}), shownSheet());
  ASSERT_TRUE(choose("Delete 2 Items"));
  EXPECT_EQ((std::vector<std::string>{"Recording 09.wav", "Recording 05.wav"}), rows(*list));
  // Counts the entries left in the trash folder on disk: deleting the two rows removed their files
  // too.
  EXPECT_EQ(2u, static_cast<size_t>(std::distance(fs::directory_iterator(trashFolder()), fs::directory_iterator())));

  // Cancelling Empty keeps everything.
  ASSERT_TRUE(UITestDriver::tapBarItem(list->emptyBarButtonItem()));
  ASSERT_TRUE(choose("Cancel"));
  EXPECT_EQ(2u, rows(*list).size());
  EXPECT_FALSE(list->isEmpty());

  // A search hides one of the two; Empty still counts and removes both.
  list->endEdit();
  // The search "09" hides Recording 05.wav, so one row is shown while two items remain in the
  // trash.
  UITestDriver::typeText(list->searchBar()->searchTextField(), "09");
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(std::vector<std::string>{"Recording 09.wav"}, rows(*list));
  // The header sums up the one row shown, not the two in the trash.
  const auto shown = list->recordsGroupArray()[0][0];
  EXPECT_EQ(uppercaseString(Helper::shared().recordingStringWithCount(1) + RecordsManager::displayComponentsSeparator() +
                            Helper::shared().displaySize(shown->size())),
            headerText(*list));
  // Empty asks about both items, counting the hidden one, and afterwards the trash folder is gone
  // from disk, the search results and the store's trash are empty and the home is told.
  list->beginEdit();
  ASSERT_TRUE(UITestDriver::tapBarItem(list->emptyBarButtonItem()));
  EXPECT_EQ((std::vector<std::string>{"Delete 2 Items", "Cancel"}), shownSheet());
  ASSERT_TRUE(choose("Delete 2 Items"));
  EXPECT_FALSE(fs::exists(trashFolder()));
  EXPECT_TRUE(list->recordsSearchRef().empty());
  EXPECT_TRUE(store().generateTrash().empty());
  EXPECT_TRUE(ControllerFactory::groupViewController()->isTrashEmpty());
}

TEST_F(TrashListTest, TheRowIconPlaysOrPausesARecordingAloneAndOpensAFolder) {
  trash("Alpha", "Recording 01.wav");
  trash("Alpha", "Recording 05.wav");
  trash("Alpha", "Sub A");
  auto list = showTrash();
  auto player = PlayingCenter::shared();
  struct Step {
    const char* row;
    const char* current;
    bool playing;
  };
  // Each step names the row whose icon is tapped, the item then expected current and whether it
  // should be playing; in every step the queue holds that one item.
  const Step steps[] = {
      {"Recording 05.wav", "Recording 05.wav", true},   // idle: loaded alone and playing
      {"Recording 05.wav", "Recording 05.wav", false},  // playing: paused
      {"Recording 05.wav", "Recording 05.wav", true},   // paused: playing again
      {"Recording 01.wav", "Recording 01.wav", true},   // another row: it alone takes over
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.row);
    auto cell = cellNamed(*list, step.row);
    ASSERT_TRUE(cell && cell->innerButton());
    ASSERT_TRUE(UITestDriver::tap(cell->innerButton()));
    ASSERT_TRUE(player->currentItem());
    EXPECT_EQ(step.current, player->currentItem()->filename());
    EXPECT_EQ(step.playing, player->isPlaying());
    ASSERT_TRUE(player->items());
    EXPECT_EQ(1u, player->items()->size());
  }
  player->stop();

  // A folder row's icon does not play anything but pushes a nested trash list for that folder.
  auto folderCell = cellNamed(*list, "Sub A");
  ASSERT_TRUE(folderCell);
  ASSERT_TRUE(UITestDriver::tap(folderCell->innerButton()));
  RunLoop::main().runUntilIdle();
  auto nested = topTrash();
  ASSERT_TRUE(nested && nested != list);
  EXPECT_EQ("Sub A", nested->title());
}

TEST_F(TrashListTest, PeekOffersPutBackAndDeleteForARowAndAPeekedFolderOffersThemForItself) {
  trash("Alpha", "Recording 01.wav");
  trash("Alpha", "Sub A");
  auto list = showTrash();
  // The expected preview actions are Put Back then Delete, both by their localized titles.
  const std::vector<std::string> expected = {NSLocalizedString("PutBack"), NSLocalizedString("Delete")};
  auto recording = list->recordsGroupArray()[0][static_cast<size_t>(rowNamed(*list, "Recording 01.wav").row)];
  EXPECT_EQ(expected, titles(list->previewWithItem(recording)));
  // A null item and an item that has no row in this trash list both get no preview actions.
  EXPECT_TRUE(list->previewWithItem(nullptr).empty());
  EXPECT_TRUE(list->previewWithItem(folder("Beta")).empty()) << "an item with no row here";

  // Delete asks first; cancelling keeps the row.
  list->previewWithItem(recording)[1]->perform(nullptr);
  EXPECT_EQ((std::vector<std::string>{"Delete 1 Item", "Cancel"}), shownSheet());
  ASSERT_TRUE(choose(NSLocalizedString("Cancel")));
  EXPECT_EQ(2u, rows(*list).size());

  // A firm press on the folder row previews its nested list, whose actions act on the folder.
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  auto context = list->previewingContext();
  ASSERT_TRUE(context);
  const CGRect folderRow = list->tableView()->rectForRowAtIndexPath(rowNamed(*list, "Sub A"));
  auto peeked = std::dynamic_pointer_cast<TrashViewController>(
      UITestDriver::peek(context, CGPointMake(100, CGRectGetMidY(folderRow))));
  ASSERT_TRUE(peeked);
  ASSERT_TRUE(peeked->parentItem());
  EXPECT_EQ("Sub A", peeked->parentItem()->filename());
  auto actions = peeked->previewActionItems();
  ASSERT_EQ(expected, titles(actions));
  // Put Back from the nested list's actions restores Sub A on disk and leaves only the recording
  // in the list below.
  actions[0]->perform(peeked);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(fs::is_directory(documents() / "Alpha" / "Sub A"));
  EXPECT_EQ(std::vector<std::string>{"Recording 01.wav"}, rows(*list));
}

TEST_F(TrashListTest, PuttingBackFromANestedListRefreshesTheFolderRowAndHeaderBelowAndRebuildsTheFolder) {
  auto sub = folder("Alpha")->childWithFilename("Sub A");
  // Two recordings are put into Sub A before it is trashed, so putting one back leaves the other
  // in the nested list.
  addRecording(sub, "inner1.wav");
  addRecording(sub, "inner2.wav");
  trash("Alpha", "Sub A");
  trash("Beta", "Recording 01.wav");
  auto list = showTrash();
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Sub A")));
  RunLoop::main().runUntilIdle();
  auto nested = topTrash();
  ASSERT_TRUE(nested && nested != list);
  nested->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  nested->tableView()->layoutIfNeeded();
  ASSERT_EQ(2u, rows(*nested).size());
  // Reads the header view the table actually shows, unlike headerText, which builds a new one;
  // comparing both checks that the shown header was refreshed.
  const auto shownHeader = [&list] {
    auto view = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(list->tableView()->headerViewForSection(0));
    return view ? view->textLabel()->text() : std::string("no header");
  };
  // The folder row's detail text and the shown header are read before the put back, to compare
  // with them afterwards.
  const std::string folderDetail = cellNamed(*list, "Sub A")->innerDetailTextLabel()->text();
  const std::string header = shownHeader();

  // Sub A is in the trash, so putting one recording back makes the folder again in Alpha.
  ASSERT_FALSE(fs::exists(documents() / "Alpha" / "Sub A"));
  UITestDriver::swipeRow(nested->tableView(), rowNamed(*nested, "inner1.wav"));
  ASSERT_TRUE(UITestDriver::tapRowAction(nested->tableView(), rowNamed(*nested, "inner1.wav"), NSLocalizedString("PutBack")));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Sub A" / "inner1.wav"));
  auto rebuilt = folder("Alpha")->childWithFilename("Sub A");
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(rebuilt->childWithFilename("inner1.wav"));
  EXPECT_EQ(std::vector<std::string>{"inner2.wav"}, rows(*nested));

  // The list below heard of it: the folder's row and the trash's header show one recording fewer.
  auto cell = cellNamed(*list, "Sub A");
  ASSERT_TRUE(cell);
  EXPECT_NE(folderDetail, cell->innerDetailTextLabel()->text());
  EXPECT_NE(header, shownHeader());
  EXPECT_EQ(headerText(*list), shownHeader());
}

// An item whose former folder went away while it lay in the trash is never lost: the folder chain is
// made again (deleted through the library or behind its back), and where a file now stands in the
// folder's place the item stays in the trash with its row and the user is told.
TEST_F(TrashListTest, PuttingBackIntoAFolderDeletedMeanwhileRebuildsItOrKeepsTheItemAndSaysSo) {
  // The three ways Sub B can be gone before the put back; only the last keeps the item in the
  // trash.
  enum class Gone { ThroughTheLibrary, OnDiskOnly, ReplacedByAFile };
  struct Case {
    const char* what;
    Gone gone;
    bool putBack;
    const char* name;  // one per case: a path just given out is not given out again at once
  };
  const Case cases[] = {
      {"deleted through the library", Gone::ThroughTheLibrary, true, "keep1.wav"},
      {"deleted on disk only", Gone::OnDiskOnly, true, "keep2.wav"},
      {"a file in its place", Gone::ReplacedByAFile, false, "keep3.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from Sub B as a folder, adds its own recording there and trashes it.
    auto sub = folder("Alpha")->childWithFilename("Sub B");
    ASSERT_TRUE(sub);
    addRecording(sub, c.name);
    auto item = sub->childWithFilename(c.name);
    ASSERT_TRUE(item && item->moveToTrash());
    const fs::path place = documents() / "Alpha" / "Sub B";
    switch (c.gone) {
      // The library removal drops node and folder; the disk-only case removes the directory while
      // the node stays; the third case also leaves a regular file at the folder's path, and the
      // insertChild result is ignored.
      case Gone::ThroughTheLibrary: ASSERT_TRUE(sub->remove()); break;
      case Gone::OnDiskOnly: fs::remove_all(place); break;
      case Gone::ReplacedByAFile:
        ASSERT_TRUE(sub->remove());
        testsupport::writeFile(place, "not a folder");
        folder("Alpha")->insertChild("Sub B");  // whether the library takes it as a node or not
        break;
    }
    auto list = showTrash();
    ASSERT_EQ(std::vector<std::string>{c.name}, rows(*list));
    UITestDriver::swipeRow(list->tableView(), rowNamed(*list, c.name));
    ASSERT_TRUE(UITestDriver::tapRowAction(list->tableView(), rowNamed(*list, c.name), NSLocalizedString("PutBack")));
    RunLoop::main().runUntilIdle();
    // When put back succeeds, the file sits in a rebuilt Sub B node, the trash and its list are
    // empty and no sheet appears.
    if (c.putBack) {
      EXPECT_TRUE(fs::exists(place / c.name));
      auto back = folder("Alpha")->childWithFilename("Sub B");
      ASSERT_TRUE(back && back->isFolder());
      EXPECT_TRUE(back->childWithFilename(c.name));
      EXPECT_TRUE(rows(*list).empty());
      EXPECT_TRUE(store().generateTrash().empty());
      EXPECT_TRUE(shownSheet().empty()) << "nothing to tell";
    } else {
      EXPECT_TRUE(fs::is_regular_file(place)) << "the file in the way is left alone";
      EXPECT_EQ(std::vector<std::string>{c.name}, rows(*list)) << "the row stays";
      ASSERT_EQ(1u, store().generateTrash().size());
      EXPECT_TRUE(fs::exists(store().generateTrash()[0]->fullPath()));
      RunLoop::main().runUntilIdle();
      auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
      ASSERT_TRUE(alert);
      EXPECT_EQ(NSLocalizedString("BatchChangeFailed"), alert->title());
      EXPECT_NE(std::string::npos, alert->message().find("keep3")) << alert->message();
      dismissShown();
    }
    // Clean up for the next case: the trash list goes, the trash is emptied, Sub B is a folder again.
    ControllerFactory::mainViewController()->mainNavigationController()->popToRootViewControllerAnimated(false);
    list.reset();
    RunLoop::main().runUntilIdle();
    for (const auto& trashed : store().generateTrash()) trashed->remove();
    store().emptyTrash();
    if (auto back = folder("Alpha")->childWithFilename("Sub B")) back->remove();
    fs::remove_all(place);
    fs::create_directories(place);
    size_t index = 0;
    ASSERT_TRUE(folder("Alpha")->insertChild("Sub B", &index));
  }
}

TEST_F(TrashListTest, PoppingAPreviewPushesANestedListOrKeepsARecordingUnderTheTrashToolbar) {
  trash("Alpha", "Recording 01.wav");
  trash("Alpha", "Sub A");
  auto list = showTrash();
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  auto context = list->previewingContext();
  ASSERT_TRUE(context);
  auto main = ControllerFactory::mainViewController();
  auto navigation = main->mainNavigationController();
  // Gives a point at x = 100 on the vertical middle of the named row, for peeking at it.
  auto rowCentreOf = [&](const std::string& name) {
    return CGPointMake(100, CGRectGetMidY(list->tableView()->rectForRowAtIndexPath(rowNamed(*list, name))));
  };

  // Holds the preview only weakly, so its expiry after commit shows nothing else keeps it alive.
  std::weak_ptr<UIViewController> recording = UITestDriver::peek(context, rowCentreOf("Recording 01.wav"));
  ASSERT_TRUE(recording.lock());
  ASSERT_TRUE(context->commit());
  RunLoop::main().advance(1);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(recording.expired()) << "the preview is gone";
  // Committing a recording's preview pushes nothing: the trash stays on top, its toolbar shows and
  // the bottom constraint is not set to the playback panel's adjustment.
  EXPECT_NE(main->constraintBottomAdjust()->constant(), main->playAdjust()) << "no playback panel over the trash";
  EXPECT_FALSE(navigation->isToolbarHidden()) << "the trash toolbar shows";
  EXPECT_EQ(navigation->topViewController(), list);

  // Peeking at the folder row yields a nested trash list; committing it pushes that list with Sub
  // A as its parent.
  auto folder = UITestDriver::peek(context, rowCentreOf("Sub A"));
  ASSERT_TRUE(std::dynamic_pointer_cast<TrashViewController>(folder));
  ASSERT_TRUE(context->commit());
  RunLoop::main().runUntilIdle();
  auto pushed = std::dynamic_pointer_cast<TrashViewController>(navigation->topViewController());
  ASSERT_TRUE(pushed);
  ASSERT_TRUE(pushed->parentItem());
  EXPECT_EQ("Sub A", pushed->parentItem()->filename());
}
