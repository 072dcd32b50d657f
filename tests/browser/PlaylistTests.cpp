// The playlist made from selected rows: it plays from its first entry once shown, and reordering
// and removing entries while it plays change the player's queue at once (the very same array).
#include <gtest/gtest.h>

#include "audio/PlayingCenter.h"
#include "browser/PlaylistsViewController.h"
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
