// The trash list over the library fixture: listing what was trashed, playing one item alone,
// putting items back (a trashed folder with its content), deleting after a confirmation, and
// emptying the whole trash — hidden rows included — after a question that counts every item.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/GroupViewController.h"
#include "browser/TrashViewController.h"
#include "library/RecordsManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class TrashListTest : public ListTemplateTest {
 protected:
  void trash(const std::string& folderName, const std::string& name) {
    auto item = folder(folderName)->childWithFilename(name);
    ASSERT_TRUE(item) << name;
    ASSERT_TRUE(item->moveToTrash()) << name;
  }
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
  static NSIndexPath rowNamed(TrashViewController& list, const std::string& name) {
    for (size_t row = 0; row < list.recordsGroupArray()[0].size(); ++row)
      if (list.recordsGroupArray()[0][row]->filename() == name) return NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0);
    ADD_FAILURE() << name;
    return NSIndexPath::indexPathForRow(-1, 0);
  }
  static bool choose(const std::string& title) {
    RunLoop::main().runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
    if (!alert) return false;
    const bool chosen = alert->chooseActionWithTitle(title);
    RunLoop::main().runUntilIdle();
    return chosen;
  }
  fs::path trashFolder() { return fs::path(store().trashRoot()->fullPath()); }
};

}  // namespace

TEST_F(TrashListTest, ARecordingTappedWhileIdleIsLoadedAloneAndTheRepeatSettingComesBackWhenTheTrashGoes) {
  auto player = PlayingCenter::shared();
  player->setIgnoreRepeatMode(false);
  trash("Alpha", "Recording 01.wav");
  trash("Alpha", "Recording 05.wav");
  auto list = showTrash();
  EXPECT_TRUE(player->ignoreRepeatMode());
  EXPECT_EQ(2u, rows(*list).size());
  EXPECT_EQ("Trash", list->title());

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
  testsupport::writeFile(documents() / "Alpha" / "Sub A" / "inner.wav", testsupport::silentWav(8000, 800));
  size_t index = 0;
  ASSERT_TRUE(sub->insertChild("inner.wav", &index));
  trash("Alpha", "Sub A");
  auto list = showTrash();
  ASSERT_EQ(2u, rows(*list).size());

  // The trashed folder opens into a nested list of its content.
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Sub A")));
  RunLoop::main().runUntilIdle();
  auto nested = std::dynamic_pointer_cast<TrashViewController>(
      ControllerFactory::mainViewController()->mainNavigationController()->topViewController());
  ASSERT_TRUE(nested);
  EXPECT_EQ("Sub A", nested->title());
  EXPECT_EQ(std::vector<std::string>{"inner.wav"}, rows(*nested));
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);

  // Put back through the row actions: the recording, then the folder with its nested content.
  auto titles = UITestDriver::swipeRow(list->tableView(), rowNamed(*list, "Recording 02.mp3"));
  ASSERT_EQ((std::vector<std::string>{"Delete", "Put Back"}), titles);
  ASSERT_TRUE(UITestDriver::tapRowAction(list->tableView(), rowNamed(*list, "Recording 02.mp3"), "Put Back"));
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Recording 02.mp3"));
  UITestDriver::swipeRow(list->tableView(), rowNamed(*list, "Sub A"));
  ASSERT_TRUE(UITestDriver::tapRowAction(list->tableView(), rowNamed(*list, "Sub A"), "Put Back"));
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Sub A" / "inner.wav"));
  EXPECT_TRUE(rows(*list).empty());
  EXPECT_TRUE(ControllerFactory::groupViewController()->isTrashEmpty());
}

TEST_F(TrashListTest, DeleteAsksWithTheCountAndEmptyRemovesEveryItemEvenWhileASearchHidesSome) {
  for (const std::string name : {"Recording 01.wav", "Recording 02.mp3", "Recording 05.wav", "Recording 09.wav"})
    trash("Beta", name);
  auto list = showTrash();
  ASSERT_EQ(4u, rows(*list).size());

  // Two selected rows deleted from the editing toolbar, after the question.
  list->beginEdit();
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Recording 01.wav")));
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), rowNamed(*list, "Recording 02.mp3")));
  EXPECT_FALSE(list->playOrStopButtonItem()->isEnabled());  // two rows: nothing to play alone
  ASSERT_TRUE(UITestDriver::tapBarItem(list->deleteButtonItem()));
  EXPECT_EQ((std::vector<std::string>{"Delete 2 Items", "Cancel"}), shownSheet());
  ASSERT_TRUE(choose("Delete 2 Items"));
  EXPECT_EQ((std::vector<std::string>{"Recording 09.wav", "Recording 05.wav"}), rows(*list));
  EXPECT_EQ(2u, static_cast<size_t>(std::distance(fs::directory_iterator(trashFolder()), fs::directory_iterator())));

  // Cancelling Empty keeps everything.
  ASSERT_TRUE(UITestDriver::tapBarItem(list->emptyBarButtonItem()));
  ASSERT_TRUE(choose("Cancel"));
  EXPECT_EQ(2u, rows(*list).size());
  EXPECT_FALSE(list->isEmpty());

  // A search hides one of the two; Empty still counts and removes both.
  list->endEdit();
  UITestDriver::typeText(list->searchBar()->searchTextField(), "09");
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(std::vector<std::string>{"Recording 09.wav"}, rows(*list));
  list->beginEdit();
  ASSERT_TRUE(UITestDriver::tapBarItem(list->emptyBarButtonItem()));
  EXPECT_EQ((std::vector<std::string>{"Delete 2 Items", "Cancel"}), shownSheet());
  ASSERT_TRUE(choose("Delete 2 Items"));
  EXPECT_FALSE(fs::exists(trashFolder()));
  EXPECT_TRUE(list->recordsSearchRef().empty());
  EXPECT_TRUE(store().generateTrash().empty());
  EXPECT_TRUE(ControllerFactory::groupViewController()->isTrashEmpty());
}
