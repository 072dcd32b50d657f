// The playlist made from selected rows: it plays from its first entry once shown, and reordering
// and removing entries while it plays change the player's queue at once (the very same array).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/PlaylistsViewController.h"
#include "browser/RecordCell.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITableViewRowAction.h"
#include "screens/EffectViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/Toolbar.h"
#include "screens/PlayViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"

namespace {

class PlaylistTest : public ListTemplateTest {
 protected:
  static std::vector<std::string> names(const std::vector<RecordItem::Ptr>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->displayFilename());
    return out;
  }
  std::shared_ptr<PlaylistsViewController> openPlaylist(bool firstPlay);
  static std::string playing() {
    auto item = PlayingCenter::shared()->currentItem();
    return item ? item->displayFilename() : "";
  }
};

}  // namespace

TEST_F(PlaylistTest, AFiveEntryPlaylistPlaysInOrderAndIsReorderedAndThinnedWhilePlaying) {
  auto list = showList("Alpha");
  list->beginEdit();
  // The playable (WAV) recordings, plus a folder that the playlist drops.
  for (const std::string name : {"Recording 01", "Recording 05", "Recording 09", "Recording 13", "Recording 17", "Sub A"})
    ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowOf(list, name))) << name;
  ASSERT_TRUE(UITestDriver::tapBarItem(list->playButtonItem()));
  RunLoop::main().runUntilIdle();
  auto playlist = std::dynamic_pointer_cast<PlaylistsViewController>(
      ControllerFactory::mainViewController()->mainNavigationController()->topViewController());
  ASSERT_TRUE(playlist);
  EXPECT_EQ("Playlist", playlist->title());
  ASSERT_EQ(5u, playlist->items()->size());
  playlist->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  playlist->viewDidAppear(false);
  UITestDriver::advance(PlaylistsViewController::kFirstPlayDelay + 0.01);
  auto player = PlayingCenter::shared();
  EXPECT_EQ((std::vector<std::string>{"Recording 17", "Recording 13", "Recording 09", "Recording 05", "Recording 01"}),
            names(*playlist->items()));  // the list's order, folder dropped
  EXPECT_EQ("Recording 17", playing());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(playlist->items(), player->items());  // the very array

  // The panel's down action: the playing entry moves, the queue with it.
  playlist->moveDown(playlist->items()->front());
  EXPECT_EQ((std::vector<std::string>{"Recording 13", "Recording 17", "Recording 09", "Recording 05", "Recording 01"}),
            names(*player->items()));
  EXPECT_EQ(names(*playlist->items()), names(playlist->recordsGroupArray()[0]));
  playlist->moveUp(playlist->items()->front());  // the first cannot go up
  EXPECT_EQ("Recording 13", playlist->items()->front()->displayFilename());

  // A drag by the user reorders the same way.
  playlist->beginEdit();
  ASSERT_TRUE(playlist->tableView()->moveRowByUser(NSIndexPath::indexPathForRow(4, 0), NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_EQ((std::vector<std::string>{"Recording 01", "Recording 13", "Recording 17", "Recording 09", "Recording 05"}),
            names(*player->items()));
  playlist->endEdit();

  // Removing another entry leaves playback alone; removing the playing one plays the entry that
  // moved into its row.
  playlist->remove(playlist->items()->front());
  EXPECT_EQ("Recording 17", playing());
  playlist->remove(player->currentItem());
  EXPECT_EQ((std::vector<std::string>{"Recording 13", "Recording 09", "Recording 05"}), names(*player->items()));
  EXPECT_EQ("Recording 09", playing());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(std::optional<NSIndexPath>(NSIndexPath::indexPathForRow(1, 0)), playlist->tableView()->indexPathForSelectedRow());
  // The playing last entry removed: the new last plays.
  playlist->tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0), false, UITableViewScrollPosition::None);
  playlist->didSelectRowAtIndexPath(*playlist->tableView(), NSIndexPath::indexPathForRow(2, 0));
  ASSERT_EQ("Recording 05", playing());
  playlist->remove(player->currentItem());
  EXPECT_EQ("Recording 09", playing());
  EXPECT_EQ(1, playlist->tableView()->numberOfSections());
  EXPECT_EQ(2, playlist->tableView()->numberOfRowsInSection(0));
  player->stop();
}

// The playlist drives the playback panel: the first play puts it into playlists mode (a play-once
// list repeat), the panel's next/previous follow the playlist's order as it is now, its up, down
// and remove buttons act on the playlist, and leaving the screen gives the user's mode back.
TEST_F(PlaylistTest, ThePanelPlaysThePlaylistInItsOrderAndItsButtonsEditIt) {
  auto panel = ControllerFactory::playViewController();
  auto player = PlayingCenter::shared();
  panel->repeatWithMode(PlayerRepeatModeNone);
  auto list = showList("Alpha");
  list->beginEdit();
  for (const std::string name : {"Recording 01", "Recording 05", "Recording 09"})
    ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowOf(list, name))) << name;
  ASSERT_TRUE(UITestDriver::tapBarItem(list->playButtonItem()));
  RunLoop::main().runUntilIdle();
  auto navigation = ControllerFactory::mainViewController()->mainNavigationController();
  std::weak_ptr<PlaylistsViewController> weakPlaylist =
      std::dynamic_pointer_cast<PlaylistsViewController>(navigation->topViewController());
  auto playlist = weakPlaylist.lock();
  ASSERT_TRUE(playlist);
  playlist->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  playlist->viewDidAppear(false);
  EXPECT_FALSE(panel->playlistsMode()) << "not before the first play";
  UITestDriver::advance(PlaylistsViewController::kFirstPlayDelay + 0.01);
  ASSERT_EQ((std::vector<std::string>{"Recording 09", "Recording 05", "Recording 01"}), names(*playlist->items()));
  EXPECT_EQ("Recording 09", playing());
  EXPECT_TRUE(panel->playlistsMode());
  EXPECT_EQ(PlayerRepeatModeListOnce, player->repeatMode());
  EXPECT_EQ(panel->delegate().get(), static_cast<PlayViewControllerDelegate*>(playlist.get()));

  // The panel's action bar: share, up, down, remove.
  std::vector<std::shared_ptr<UIBarButtonItem>> actions;
  for (const auto& item : panel->actionToolBar()->items())
    if (!item->isSpace()) actions.push_back(item);
  ASSERT_EQ(4u, actions.size());
  const auto up = actions[1], down = actions[2], remove = actions[3];

  // Next and previous walk the playlist's order.
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->nextButtonItem()));
  EXPECT_EQ("Recording 05", playing());
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->nextButtonItem()));
  EXPECT_EQ("Recording 01", playing());
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->previousButtonItem()));
  EXPECT_EQ("Recording 05", playing());

  // The panel's up moves the playing entry to the top: next now goes to what was first.
  ASSERT_TRUE(UITestDriver::tapBarItem(up));
  EXPECT_EQ((std::vector<std::string>{"Recording 05", "Recording 09", "Recording 01"}), names(*playlist->items()));
  ASSERT_TRUE(UITestDriver::tapBarItem(up));  // already first: nothing
  EXPECT_EQ("Recording 05", playlist->items()->front()->displayFilename());
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->nextButtonItem()));
  EXPECT_EQ("Recording 09", playing());
  ASSERT_TRUE(UITestDriver::tapBarItem(down));
  EXPECT_EQ((std::vector<std::string>{"Recording 05", "Recording 01", "Recording 09"}), names(*player->items()));
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->previousButtonItem()));
  EXPECT_EQ("Recording 01", playing());

  // The panel's remove while playing: the entry that moved into the row plays on.
  ASSERT_TRUE(player->isPlaying());
  ASSERT_TRUE(UITestDriver::tapBarItem(remove));
  EXPECT_EQ((std::vector<std::string>{"Recording 05", "Recording 09"}), names(*playlist->items()));
  EXPECT_EQ("Recording 09", playing());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(2, playlist->tableView()->numberOfRowsInSection(0));

  // Leaving the playlist ends the mode and gives back the user's repeat mode.
  navigation->popViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();
  playlist.reset();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(weakPlaylist.expired());
  EXPECT_FALSE(panel->playlistsMode());
  EXPECT_EQ(PlayerRepeatModeNone, player->repeatMode());
}

namespace {
// A playlist of Recording 09, 05 and 01 of Alpha (in the list's order), pushed as the edit-mode
// play button pushes it and laid out; `firstPlay` lets its first play happen.
std::shared_ptr<PlaylistsViewController> PlaylistTest::openPlaylist(bool firstPlay) {
  auto list = showList("Alpha");
  list->beginEdit();
  for (const std::string name : {"Recording 01", "Recording 05", "Recording 09"})
    EXPECT_TRUE(UITestDriver::tapRow(list->tableView(), rowOf(list, name))) << name;
  EXPECT_TRUE(UITestDriver::tapBarItem(list->playButtonItem()));
  RunLoop::main().runUntilIdle();
  auto playlist = std::dynamic_pointer_cast<PlaylistsViewController>(
      ControllerFactory::mainViewController()->mainNavigationController()->topViewController());
  if (!playlist) return nullptr;
  playlist->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  playlist->tableView()->layoutIfNeeded();
  if (firstPlay) {
    playlist->viewDidAppear(false);
    UITestDriver::advance(PlaylistsViewController::kFirstPlayDelay + 0.01);
  }
  return playlist;
}

std::shared_ptr<RecordCell> cellAt(const std::shared_ptr<PlaylistsViewController>& playlist, NSInteger row) {
  return std::dynamic_pointer_cast<RecordCell>(playlist->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
}

// The colour of a row action pattern's glyph: the mean of its opaque pixels that are not the light
// ground around it (clear without any).
UIColor patternInk(const std::shared_ptr<UITableViewRowAction>& action) {
  auto image = action->backgroundColor().patternImage();
  if (!image || !image->CGImage()) return UIColor::clearColor();
  double r = 0, g = 0, b = 0;
  int count = 0;
  for (int y = 0; y < image->CGImage()->height(); ++y)
    for (int x = 0; x < image->CGImage()->width(); ++x) {
      const uint32_t p = image->CGImage()->pixel(x, y);
      const double a = ((p >> 24) & 0xff) / 255.0;
      if (a < 0.95) continue;
      const double pr = ((p >> 16) & 0xff) / 255.0 / a, pg = ((p >> 8) & 0xff) / 255.0 / a, pb = (p & 0xff) / 255.0 / a;
      if (std::min({pr, pg, pb}) > 0.7) continue;  // the light ground around the glyph
      r += pr;
      g += pg;
      b += pb;
      ++count;
    }
  return count ? UIColor(r / count, g / count, b / count, 1) : UIColor::clearColor();
}

bool near(const UIColor& a, const UIColor& b) {
  return std::abs(a.red() - b.red()) < 0.05 && std::abs(a.green() - b.green()) < 0.05 && std::abs(a.blue() - b.blue()) < 0.05;
}
}  // namespace

// The section, the play list and the player's queue are one array: whatever removes a row (the
// panel's trash action too) leaves as many entries in the queue as rows on screen.
TEST_F(PlaylistTest, TheSectionIsThePlaylistArraySoEveryRemovalReachesThePlayersQueue) {
  auto playlist = openPlaylist(true);
  ASSERT_TRUE(playlist);
  auto player = PlayingCenter::shared();
  ASSERT_EQ(playlist->items(), player->items());
  EXPECT_EQ(playlist->items().get(), &playlist->recordsGroupArray()[0]);
  EXPECT_EQ(playlist->items(), playlist->playRecords());

  auto panel = ControllerFactory::playViewController();
  auto last = playlist->items()->back();
  playlist->playingItem(panel.get(), last, PlayViewActionTrash);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(2, playlist->tableView()->numberOfRowsInSection(0));
  EXPECT_EQ(2u, playlist->items()->size());
  EXPECT_EQ(std::find(player->items()->begin(), player->items()->end(), last), player->items()->end());
  player->stop();
}

// The play icon of a row plays the playlist from that row, before and after the first play.
TEST_F(PlaylistTest, TheRowIconPlaysThePlaylistFromItsRow) {
  auto playlist = openPlaylist(false);
  ASSERT_TRUE(playlist);
  auto player = PlayingCenter::shared();
  auto cell = cellAt(playlist, 1);
  ASSERT_TRUE(cell && cell->innerButton());
  ASSERT_TRUE(UITestDriver::tap(cell->innerButton()));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ("Recording 05", playing());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(playlist->items(), player->items()) << "the playlist itself is the queue";
  ASSERT_TRUE(UITestDriver::tapBarItem(ControllerFactory::playViewController()->nextButtonItem()));
  EXPECT_EQ("Recording 01", playing()) << "next follows the playlist";

  // Pressed again on the playing row: it pauses.
  cell = cellAt(playlist, 2);
  ASSERT_TRUE(cell && UITestDriver::tap(cell->innerButton()));
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ("Recording 01", playing());
  player->stop();
}

// A firm press on a row previews it; the preview offers Share and Remove, which never touch files.
TEST_F(PlaylistTest, APeekOffersShareAndRemoveAndRemoveTakesTheEntryOutOfTheQueue) {
  auto playlist = openPlaylist(true);
  ASSERT_TRUE(playlist);
  playlist->beginAppearanceTransition(true, false);
  playlist->endAppearanceTransition();
  auto context = playlist->previewingContext();
  ASSERT_TRUE(context);
  auto player = PlayingCenter::shared();
  const CGRect row = playlist->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0));
  auto preview = std::dynamic_pointer_cast<EffectViewController>(
      UITestDriver::peek(context, CGPointMake(CGRectGetMidX(row), CGRectGetMidY(row))));
  ASSERT_TRUE(preview);
  EXPECT_EQ("Recording 01", playing());
  EXPECT_EQ(playlist->items(), player->items()) << "the pressed entry plays within the playlist";
  auto actions = preview->previewActionItems();
  std::vector<std::string> titles;
  for (const auto& action : actions) titles.push_back(action->title());
  EXPECT_EQ((std::vector<std::string>{NSLocalizedString("Share"), NSLocalizedString("Remove")}), titles);
  ASSERT_EQ(2u, actions.size());
  const auto file = playlist->items()->back()->fullPath();
  actions[1]->perform(preview);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"Recording 09", "Recording 05"}), names(*player->items()));
  EXPECT_EQ(2, playlist->tableView()->numberOfRowsInSection(0));
  EXPECT_TRUE(std::filesystem::exists(file)) << "removing from a playlist keeps the file";
  EXPECT_TRUE(playlist->previewWithItem(folder("Beta")).empty()) << "an item without a row";
  context->cancel();
  player->stop();
}

// Swiped rows show the remove and share patterns (remove in the theme's tint, re-tinted when the
// theme changes); in edit mode only remove, with the back button hidden until edit mode ends.
TEST_F(PlaylistTest, RowActionsAreDrawnByTheirPatternsAndEditModeHidesTheBackButton) {
  InterfaceImages::install();
  auto playlist = openPlaylist(true);
  ASSERT_TRUE(playlist);
  auto table = playlist->tableView();
  const auto row = NSIndexPath::indexPathForRow(1, 0);
  ASSERT_EQ(2u, UITestDriver::swipeRow(table, row).size());
  auto actions = table->shownRowActions();
  ASSERT_EQ(2u, actions.size());
  ASSERT_TRUE(PlaylistsViewController::removePattern() && PlaylistsViewController::sharePattern());
  EXPECT_EQ(PlaylistsViewController::removePattern(), actions[0]->backgroundColor().patternImage());
  EXPECT_EQ(PlaylistsViewController::sharePattern(), actions[1]->backgroundColor().patternImage());
  EXPECT_EQ(table->rowHeight(), PlaylistsViewController::removePattern()->size().height);
  const UIColor tint = UIAppearance::shared().tintColor();
  const UIColor ink = patternInk(actions[0]);
  EXPECT_TRUE(near(ink, tint)) << "remove is drawn in the theme's tint: " << ink.red() << "," << ink.green() << ","
                               << ink.blue() << " against " << tint.red() << "," << tint.green() << "," << tint.blue();

  // Another theme: the kept remove pattern takes its tint.
  const UIColor before = patternInk(actions[0]);
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("Green")), "Theme");
  UIAppearance::shared().appearanceForGlobal();
  NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  table->setEditing(false);
  ASSERT_EQ(2u, UITestDriver::swipeRow(table, row).size());
  actions = table->shownRowActions();
  EXPECT_EQ(PlaylistsViewController::removePattern(), actions[0]->backgroundColor().patternImage());
  EXPECT_FALSE(near(patternInk(actions[0]), before));
  EXPECT_TRUE(near(patternInk(actions[0]), UIAppearance::shared().tintColor()));

  // Removing by the row action takes the entry out; the file stays.
  const auto removed = playlist->items()->at(1);
  actions[0]->perform(row);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"Recording 09", "Recording 01"}), names(*playlist->items()));
  EXPECT_TRUE(std::filesystem::exists(removed->fullPath()));

  // Edit mode: the back button goes, a row offers remove only, and its editing control removes the
  // entry; leaving edit mode brings the button back and selects the playing row again.
  auto back = playlist->navigationItem();
  playlist->beginEdit();
  EXPECT_TRUE(back->hidesBackButton());
  const auto editing = playlist->editActionsForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(1, 0));
  ASSERT_EQ(1u, editing.size());
  EXPECT_EQ(PlaylistsViewController::removePattern(), editing[0]->backgroundColor().patternImage());
  ASSERT_TRUE(table->tapEditingControlAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_EQ(1u, table->shownRowActions().size()) << "the control shows the row's remove action";
  EXPECT_EQ(PlaylistsViewController::removePattern(), table->shownRowActions()[0]->backgroundColor().patternImage());
  EXPECT_EQ(2u, playlist->items()->size());
  ASSERT_TRUE(table->tapRowActionAtIndex(0));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"Recording 09"}), names(*playlist->items()));
  table->deselectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), false);
  playlist->endEdit();
  EXPECT_FALSE(back->hidesBackButton());
  EXPECT_EQ(std::optional<NSIndexPath>(NSIndexPath::indexPathForRow(0, 0)), table->indexPathForSelectedRow());
  EXPECT_EQ("Recording 09", playing());
  PlayingCenter::shared()->stop();
}
