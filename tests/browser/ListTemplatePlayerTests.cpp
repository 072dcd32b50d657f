// The list template's answers to the playback panel and the player, the play button of its rows,
// the peek registration, the peek of a recording (its playback, its actions, pop into the playback
// panel, the desktop's right press); a list update that does not add up; iCloud ignore marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/RecordCell.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InputMapper.h"
#include "platform/uikit/UIKitFailure.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITraitCollection.h"
#include "platform/uikit/UIWindow.h"
#include "screens/EffectViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"
#include "screens/PlayViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Trashing goes by identity rather than by name. A same-named file in another folder survives,
// while the list's own row loses both its row and its file on disk.
TEST_F(ListTemplateTest, ThePanelsActionsReachOnlyRowsOfThisList) {
  auto list = showList("Alpha");
  auto panel = ControllerFactory::playViewController();
  // The panel's delegate is expected to be this list, because the list shown just above is the one
  // that moved in last.
  EXPECT_EQ(panel->delegate(), std::static_pointer_cast<PlayViewControllerDelegate>(list)) << "the list moved in last";
  const auto before = list->rowNames();
  // The same row takes all three actions in turn. Comparing the full name vector afterwards
  // catches any reorder, removal or insertion.
  for (auto action : {PlayViewActionUp, PlayViewActionDown, PlayViewActionRemove})
    list->playingItem(panel.get(), itemNamed(list, "Recording 03"), action);
  EXPECT_EQ(list->rowNames(), before) << "moving and removing are the playlist's";

  // This item has the same filename as the list's row but belongs to folder Beta. Trashing it
  // through this list must leave its file in place.
  auto elsewhere = folder("Beta")->childWithFilename("Recording 03.m4a");
  list->playingItem(panel.get(), elsewhere, PlayViewActionTrash);
  EXPECT_TRUE(fs::exists(documents() / "Beta" / "Recording 03.m4a")) << "not a row of this list";

  // Only now is the item a row of this list, so both the row and the file under Alpha must
  // disappear.
  list->playingItem(panel.get(), itemNamed(list, "Recording 03"), PlayViewActionTrash);
  EXPECT_FALSE(itemNamed(list, "Recording 03"));
  EXPECT_FALSE(fs::exists(documents() / "Alpha" / "Recording 03.m4a"));
}

// The panel's item changes and the player's stop drive the table's selection. Hiding the panel
// leaves an edit-mode selection alone.
TEST_F(ListTemplateTest, ThePlayersEventsFollowTheRows) {
  auto list = showList("Alpha");
  auto panel = ControllerFactory::playViewController();
  auto table = list->tableView();
  list->playingItemDidChange(panel.get(), itemNamed(list, "Recording 12"));
  EXPECT_EQ(table->indexPathForSelectedRow(), rowOf(list, "Recording 12"));
  list->playerDidStop(PlayingCenter::shared().get());
  EXPECT_FALSE(table->indexPathForSelectedRow());

  // Editing starts before the tap, so the tap makes an edit selection. That is what the panel
  // hiding must not clear.
  list->beginEdit();
  UITestDriver::tapRow(table, rowOf(list, "Recording 12"));
  list->playViewControllerWillHide(panel.get());
  EXPECT_TRUE(table->indexPathForSelectedRow()) << "an edit selection stays";
}

// The button on a recording row plays at once with the list's records as the queue, then toggles
// pause and resume. A folder row's button behaves as a row tap and leaves the player's current
// item unchanged.
TEST_F(ListTemplateTest, TheRowsPlayButtonAlwaysStartsAndPausesOnlyThePlayingRow) {
  auto list = showList("Alpha");
  auto player = PlayingCenter::shared();
  auto item = itemNamed(list, "Recording 17");
  auto cell = std::dynamic_pointer_cast<RecordCell>(list->tableView()->cellForRowAtIndexPath(rowOf(list, "Recording 17")));
  ASSERT_TRUE(cell);
  cell->buttonAction();
  EXPECT_EQ(player->currentItem(), item);
  EXPECT_TRUE(player->isPlaying()) << "unlike a tap on the row, it starts at once";
  EXPECT_EQ(player->items(), list->playRecords());
  EXPECT_TRUE(cell->isPlaying());
  // The second press on the current row pauses it but keeps it current. The third press then
  // resumes that same item.
  cell->buttonAction();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->currentItem(), item);
  cell->buttonAction();
  EXPECT_TRUE(player->isPlaying()) << "a paused current row resumes";

  auto sub = itemNamed(list, "Sub B");
  // The folder is marked unread first, so that the read flag after the press shows the row-tap
  // handling ran.
  sub->setIsRead(false);
  auto folderCell = std::dynamic_pointer_cast<RecordCell>(list->tableView()->cellForRowAtIndexPath(rowOf(list, "Sub B")));
  ASSERT_TRUE(folderCell);
  folderCell->buttonAction();
  EXPECT_TRUE(sub->isRead()) << "a folder's button is a tap on its row";
  EXPECT_EQ(player->currentItem(), item);
}

TEST_F(ListTemplateTest, PeekFollowsTheForceTouchCapabilityAndOffersTheRowsActions) {
  auto list = showList("Alpha");
  // The appearance transition is what registers the previewing context. Without it,
  // previewingContext() stays empty.
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  auto context = list->previewingContext();
  ASSERT_TRUE(context) << "registered when the screen appears on a force-touch device";
  auto table = list->tableView();
  const CGRect folderRow = table->rectForRowAtIndexPath(rowOf(list, "Sub A"));
  // A recording row is selected first. The folder press below can then be seen to clear the
  // selection, not merely leave it empty.
  table->selectRowAtIndexPath(rowOf(list, "Recording 01"), false, UITableViewScrollPosition::None);
  // The press lands at x 100 at the folder row's vertical middle. A folder has no preview, so no
  // controller comes back.
  EXPECT_FALSE(list->viewControllerForLocation(context, CGPointMake(100, CGRectGetMidY(folderRow))));
  EXPECT_FALSE(table->indexPathForSelectedRow()) << "a folder without preview leaves nothing selected";

  std::vector<std::string> titles;
  // Titles are collected in order, so the comparison checks both the set of actions and their
  // order.
  for (const auto& action : list->previewWithItem(itemNamed(list, "Recording 01"))) titles.push_back(action->title());
  std::vector<std::string> expected;
  for (const char* key : {"Share", "Rename", "MoveToTrash", "More"}) expected.push_back(NSLocalizedString(key));
  EXPECT_EQ(titles, expected);
  // A null item gives an empty action list rather than failing.
  EXPECT_TRUE(list->previewWithItem(nullptr).empty());

  // The trait collection is copied so that it can be passed as the previous one and restored
  // below. current() is shared by later tests, so leaving it set to Unavailable would change them.
  const UITraitCollection previous = UITraitCollection::current();
  UITraitCollection::current().forceTouchCapability = UIForceTouchCapability::Unavailable;
  list->traitCollectionDidChange(previous);
  EXPECT_FALSE(list->previewingContext());
  UITraitCollection::current().forceTouchCapability = previous.forceTouchCapability;
}

namespace {
// The list's peek registration, made as the list appears.
std::shared_ptr<UIViewControllerPreviewing> peekContext(const std::shared_ptr<FolderTestList>& list) {
  // The transition runs only when no context exists yet, so a list that already registered keeps
  // its existing context.
  if (!list->previewingContext()) {
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
  }
  return list->previewingContext();
}

// This returns the centre of a row in table coordinates. For example, a row rect of (0, 88, 390,
// 44) gives the point (195, 110).
CGPoint rowCentre(const std::shared_ptr<FolderTestList>& list, const NSIndexPath& row) {
  const CGRect r = list->tableView()->rectForRowAtIndexPath(row);
  return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
}

std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<UIPreviewAction>>& actions) {
  std::vector<std::string> titles;
  for (const auto& action : actions) titles.push_back(action->title());
  return titles;
}
}  // namespace

// Each case sets up the player before a firm press on Recording 17. The preview must always be the
// peek screen, play the pressed recording from the list's queue, select its row and offer the
// list's four actions.
TEST_F(ListTemplateTest, AFirmPressOnARecordingPreviewsItAndPlaysItFromTheListsQueue) {
  // What plays before the press: nothing, another recording, the pressed one paused.
  const struct {
    const char* what;
    const char* before;
    bool playingBefore;
  } cases[] = {{"nothing plays", nullptr, false},
               {"another plays", "Recording 09", true},
               {"the pressed one is paused", "Recording 17", false}};
  auto list = showList("Alpha");
  auto context = peekContext(list);
  ASSERT_TRUE(context);
  auto player = PlayingCenter::shared();
  // Stopping first keeps each case independent of the previous case's playback.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    player->stop();
    if (c.before) {
      // The queue is the list's own playRecords. The index of the case's recording in that queue
      // is passed to playWithIndex, with the case's playingBefore as the second argument.
      player->setItems(list->playRecords());
      const auto& queue = *list->playRecords();
      auto at = std::find(queue.begin(), queue.end(), itemNamed(list, c.before));
      ASSERT_NE(at, queue.end());
      player->playWithIndex(at - queue.begin(), c.playingBefore);
    }
    auto item = itemNamed(list, "Recording 17");
    auto preview = std::dynamic_pointer_cast<EffectViewController>(
        UITestDriver::peek(context, rowCentre(list, rowOf(list, "Recording 17"))));
    ASSERT_TRUE(preview) << "a recording is previewed by the peek screen";
    EXPECT_EQ(preview->dataSource(), std::static_pointer_cast<EffectViewControllerDataSource>(list));
    // autoPuase must equal !playingBefore. It is therefore true for "nothing plays" and "the
    // pressed one is paused", and false for "another plays".
    EXPECT_EQ(preview->autoPuase(), !c.playingBefore) << "pauses on its way out only when nothing played";
    EXPECT_EQ(player->currentItem(), item);
    EXPECT_TRUE(player->isPlaying()) << "the pressed recording plays at once";
    EXPECT_EQ(player->items(), list->playRecords()) << "with the list as the queue";
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), rowOf(list, "Recording 17"));
    // The peek's source rect is the pressed row's full rect, not only the pressed point.
    EXPECT_EQ(context->sourceRect(), list->tableView()->rectForRowAtIndexPath(rowOf(list, "Recording 17")));
    std::vector<std::string> expected;
    for (const char* key : {"Share", "Rename", "MoveToTrash", "More"}) expected.push_back(NSLocalizedString(key));
    EXPECT_EQ(titlesOf(preview->previewActionItems()), expected) << "the list's actions for the playing recording";
    // The peek is ended before the next case presses again.
    context->cancel();
  }

  // The preview's actions act on the previewed recording.
  auto actions = list->previewWithItem(nullptr);
  EXPECT_TRUE(actions.empty());
  auto preview = UITestDriver::peek(context, rowCentre(list, rowOf(list, "Recording 13")));
  ASSERT_TRUE(preview);
  actions = preview->previewActionItems();
  ASSERT_EQ(actions.size(), 4u);
  // Index 2 is MoveToTrash, by the title order checked in the loop above.
  actions[2]->perform(preview);  // "MoveToTrash"
  // The checks below run only after the main run loop has drained.
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(itemNamed(list, "Recording 13"));
  EXPECT_FALSE(fs::exists(documents() / "Alpha" / "Recording 13.wav"));
  context->cancel();

  // While editing nothing is previewed and nothing starts.
  player->stop();
  list->beginEdit();
  // While editing, a press yields no preview. The player was stopped just before, so it must still
  // not play.
  EXPECT_FALSE(UITestDriver::peek(context, rowCentre(list, rowOf(list, "Recording 01"))));
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(ListTemplateTest, PoppingARecordingsPreviewOpensThePlaybackPanelAndKeepsPlaying) {
  auto list = showList("Alpha");
  auto context = peekContext(list);
  ASSERT_TRUE(context);
  auto main = ControllerFactory::mainViewController();
  auto player = PlayingCenter::shared();
  // Only a weak reference is kept, so the test does not keep the preview alive and its release can
  // be observed.
  std::weak_ptr<UIViewController> weak = UITestDriver::peek(context, rowCentre(list, rowOf(list, "Recording 17")));
  ASSERT_TRUE(weak.lock());
  ASSERT_TRUE(context->commit());
  // Advancing the clock by 1 and draining the run loop lets the commit's delayed work finish
  // before the checks.
  RunLoop::main().advance(1);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(weak.expired()) << "the preview is gone";
  // The bottom constraint's constant equal to playAdjust is the sign that the playback panel is
  // shown.
  EXPECT_DOUBLE_EQ(main->constraintBottomAdjust()->constant(), main->playAdjust()) << "the playback panel shows";
  EXPECT_EQ(player->currentItem(), itemNamed(list, "Recording 17"));
  EXPECT_TRUE(player->isPlaying()) << "a popped preview does not pause what it started";
  auto row = rowOf(list, "Recording 17");
  EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), row);
  const CGRect visible = list->tableView()->bounds();
  // The selected row must lie wholly inside the table's bounds, not merely be selected.
  EXPECT_TRUE(CGRectContainsRect(visible, list->tableView()->rectForRowAtIndexPath(row))) << "and visible";
}

TEST_F(ListTemplateTest, OnTheDesktopARightPressOnARowPreviewsItAndAClickOnThePreviewPopsIt) {
  auto list = showList("Alpha");
  ASSERT_TRUE(peekContext(list));
  auto window = app_->window();
  ASSERT_TRUE(window);
  // Layout must be done before row points are converted into window coordinates, or the presses
  // would land elsewhere.
  window->layoutIfNeeded();
  auto table = list->tableView();
  auto player = PlayingCenter::shared();
  auto main = ControllerFactory::mainViewController();
  InputMapper mapper(window);
  // Converts the row centre to window coordinates, then sends a right press and release. Returns
  // the presented peek screen, or null if something else or nothing is presented.
  auto pressRow = [&](const std::string& name) {
    CGPoint point = table->convertPointToView(rowCentre(list, rowOf(list, name)), window.get());
    EXPECT_TRUE(CGRectContainsPoint(window->bounds(), point)) << name << " is on screen";
    mapper.pointerDown(InputMapper::Button::Right, point);
    mapper.pointerUp(InputMapper::Button::Right, point);
    return std::dynamic_pointer_cast<EffectViewController>(ControllerFactory::presentedViewController());
  };
  // Sends a left press and release, then advances 1 and drains the run loop so that any dismissal
  // completes.
  auto click = [&](CGPoint point) {
    mapper.pointerDown(InputMapper::Button::Left, point);
    mapper.pointerUp(InputMapper::Button::Left, point);
    RunLoop::main().advance(1);
    RunLoop::main().runUntilIdle();
  };

  // Nothing plays: a click outside ends the preview, and the playback it started with it.
  auto preview = pressRow("Recording 17");
  ASSERT_TRUE(preview) << "presented for real";
  EXPECT_EQ(ControllerFactory::playViewController()->effectViewController(), preview) << "fed by the panel";
  EXPECT_TRUE(player->isPlaying());
  std::weak_ptr<EffectViewController> weak = preview;
  // The strong pointer is dropped so that weak.expired() can show the preview was released.
  preview.reset();
  // The point (2, 2) sits at the window's corner, outside the preview.
  click(CGPointMake(2, 2));
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(player->isPlaying()) << "it started the playback and went away";
  // The panel stays closed: the bottom constraint differs from playAdjust.
  EXPECT_NE(main->constraintBottomAdjust()->constant(), main->playAdjust());

  // A click on the preview pops it: the panel opens on the recording, which goes on playing although
  // the peek started it.
  preview = pressRow("Recording 17");
  ASSERT_TRUE(preview);
  // The frame is read before the strong pointer is dropped. The click then lands on the preview's
  // centre.
  const CGRect frame = preview->view()->frame();
  weak = preview;
  preview.reset();
  click(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)));
  EXPECT_TRUE(weak.expired());
  // After the pop, nothing remains presented on the root controller.
  EXPECT_FALSE(ControllerFactory::rootViewController()->presentedViewController());
  EXPECT_DOUBLE_EQ(main->constraintBottomAdjust()->constant(), main->playAdjust());
  EXPECT_EQ(player->currentItem(), itemNamed(list, "Recording 17"));
  EXPECT_TRUE(player->isPlaying());
}

TEST_F(ListTemplateTest, AListUpdateThatDoesNotAddUpFailsLoudlyInTestsAndReloadsInTheApplication) {
  auto list = showList("Gamma");
  auto table = list->tableView();
  // A subclass that took a row out of its groups without telling the table.
  list->recordsGroupArray()[0].pop_back();
  {
    // Counts the UIKit failures raised within this block. The list's data holds one row fewer than
    // the table expects, so the trash update cannot add up.
    UIKitFailureCapture capture;
    list->moveToTrash({itemNamed(list, "Recording 10")});
    EXPECT_EQ(capture.count(), 1u) << "fatal by default";
  }
  // Reloading restores consistent groups before the same mismatch is made again for the non-fatal
  // run.
  list->load();
  list->recordsGroupArray()[0].pop_back();
  // With fatal failures switched off, the mismatch is logged and the table reloaded. It is
  // switched back on after the block so later tests fail loudly again.
  ContentTableViewController::setUpdateFailuresAreFatal(false);
  {
    UIKitFailureCapture outer;
    list->moveToTrash({itemNamed(list, "Recording 11")});
    EXPECT_EQ(outer.count(), 0u) << "logged and reloaded, not raised";
  }
  ContentTableViewController::setUpdateFailuresAreFatal(true);
  // The reload leaves the table's row count equal to the group's size.
  EXPECT_EQ(table->numberOfRowsInSection(0), static_cast<NSInteger>(list->recordsGroupArray()[0].size()));
}

class CloudListTest : public ListTemplateTest {
 protected:
  void SetUp() override {
    // The cloud directory is pointed at the temporary container before the base SetUp. The third
    // argument, 1, overwrites any value already set.
    setenv("MURMELIO_CLOUD_DIR", container_.path().c_str(), 1);
    makeFile(container_.path() / "Documents" / "Take.wav", 1.7e9, testsupport::silentWav(8000, 8000));
    // The two files' second arguments differ by one.
    makeFile(container_.path() / "Documents" / "Note.wav", 1.7e9 + 1, testsupport::silentWav(8000, 8000));
    ListTemplateTest::SetUp();
  }
  void TearDown() override {
    // Base teardown runs before the variable is removed, mirroring the order in SetUp.
    ListTemplateTest::TearDown();
    unsetenv("MURMELIO_CLOUD_DIR");
  }
  testsupport::TempDir container_;
};

TEST_F(CloudListTest, AnIgnoreMarkIsClearedWhenTheChangeFails) {
  auto cloud = store().cloudRoot();
  ASSERT_TRUE(cloud);
  auto list = FolderTestList::make(cloud);
  ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(list, false);
  list->load();
  layout(list);
  auto take = itemNamed(list, "Take");
  auto note = itemNamed(list, "Note");
  ASSERT_TRUE(take && note);
  const std::string takePath = take->fullPath(), notePath = note->fullPath();

  // The folder object is taken before its directory is deleted. The batch move into it therefore
  // fails and Take stays in the list.
  auto gone = folder("Gamma");
  fs::remove_all(documents() / "Gamma");
  list->batchRemoveActionWithType(ContentTableViewController::BatchMove, {take}, gone);
  EXPECT_TRUE(itemNamed(list, "Take"));
  // Exactly one key comes back for the file that stayed, so the failed move left no ignore mark on
  // it.
  EXPECT_EQ(store().keysWithMetadataItems({takePath}, true).size(), 1u)
      << "a later outside change of the file that stayed is reported";

  list->moveToTrash({note});
  // After a successful trash, the app's own change is not reported back: no key comes back for its
  // path.
  EXPECT_TRUE(store().keysWithMetadataItems({notePath}, true).empty()) << "the app's own move is not reported back";
}
