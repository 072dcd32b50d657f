// The move-to-folder chooser opened from a list's "Move to": its levels, the folders it hides and
// where it offers the move, and the move into the picked folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "browser/GroupViewController.h"
#include "browser/RecordsViewController.h"
#include "browser/SaveRootViewController.h"
#include "browser/SaveViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"

namespace fs = std::filesystem;

namespace {

class MoveChooserTest : public ListTemplateTest {
 protected:
  std::shared_ptr<SaveViewController> shownChooser() {
    RunLoop::main().runUntilIdle();
    return std::dynamic_pointer_cast<SaveViewController>(ControllerFactory::presentedViewController());
  }
  static std::shared_ptr<SaveRootViewController> level(const std::shared_ptr<SaveViewController>& chooser) {
    return std::dynamic_pointer_cast<SaveRootViewController>(chooser->topViewController());
  }
  static std::vector<std::string> names(const std::shared_ptr<SaveRootViewController>& level) {
    std::vector<std::string> out;
    for (const auto& folder : level->folders()) out.push_back(folder->displayFilename());
    std::sort(out.begin(), out.end());  // the folder's own order is the library's business
    return out;
  }
  static bool enter(const std::shared_ptr<SaveRootViewController>& level, const std::string& name) {
    const auto& rows = level->folders();
    for (size_t row = 0; row < rows.size(); ++row)
      if (rows[row]->displayFilename() == name) {
        level->tableView()->setFrame(CGRectMake(0, 0, 320, 344));
        level->tableView()->layoutIfNeeded();
        const bool tapped = UITestDriver::tapRow(level->tableView(), NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0));
        RunLoop::main().runUntilIdle();
        return tapped;
      }
    return false;
  }
};

}  // namespace

TEST_F(MoveChooserTest, ThreeRecordingsMoveIntoThePickedFolder) {
  auto list = showList("Alpha");
  const ContentTableViewController::Items moving = {itemNamed(list, "Recording 01"), itemNamed(list, "Recording 02"),
                                                    itemNamed(list, "Recording 03")};
  ASSERT_TRUE(moving[0] && moving[1] && moving[2]);
  list->moveTo(moving);
  auto chooser = shownChooser();
  ASSERT_TRUE(chooser);
  // Opened on the device root, one level above the top.
  ASSERT_EQ(2u, chooser->viewControllers().size());
  auto root = level(chooser);
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), names(root));
  EXPECT_TRUE(root->saveButtonItem()->isEnabled());

  ASSERT_TRUE(enter(root, "Alpha"));
  auto alpha = level(chooser);
  ASSERT_NE(root, alpha);
  EXPECT_EQ("Alpha", alpha->title());
  EXPECT_FALSE(alpha->saveButtonItem()->isEnabled());  // where they already are
  chooser->popViewControllerAnimated(false);

  ASSERT_TRUE(enter(level(chooser), "Gamma"));
  auto gamma = level(chooser);
  ASSERT_TRUE(gamma->saveButtonItem()->isEnabled());
  ASSERT_TRUE(UITestDriver::tapBarItem(gamma->saveButtonItem()));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(shownChooser());
  for (const std::string name : {"Recording 01.wav", "Recording 02.mp3", "Recording 03.m4a"}) {
    EXPECT_TRUE(fs::exists(documents() / "Gamma" / name)) << name;
    EXPECT_FALSE(fs::exists(documents() / "Alpha" / name)) << name;
  }
  EXPECT_FALSE(itemNamed(list, "Recording 01"));
  EXPECT_TRUE(folder("Gamma")->childWithFilename("Recording 02.mp3"));
}

TEST_F(MoveChooserTest, AFolderBeingMovedIsNeitherListedNorEnterable) {
  auto list = showList("Alpha");
  auto sub = itemNamed(list, "Sub A");
  ASSERT_TRUE(sub);
  list->moveTo({sub, itemNamed(list, "Recording 04")});
  auto chooser = shownChooser();
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(enter(level(chooser), "Alpha"));
  EXPECT_EQ(std::vector<std::string>{"Sub B"}, names(level(chooser)));
  EXPECT_FALSE(level(chooser)->saveButtonItem()->isEnabled());
  ASSERT_TRUE(enter(level(chooser), "Sub B"));
  EXPECT_TRUE(level(chooser)->saveButtonItem()->isEnabled());
  // The top level without a cloud root is the device root itself.
  auto top = std::dynamic_pointer_cast<SaveRootViewController>(chooser->viewControllers().front());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), names(top));
  ControllerFactory::dismissViewController();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(fs::exists(documents() / "Alpha" / "Sub A"));  // dismissed: nothing moved
}

// The chooser opened from a folder list pushed over the home's device list: a new folder made from
// the chooser shows in the chooser's level (offered, selected) and in the device list below, and
// three recordings then move into it.
TEST_F(MoveChooserTest, ANewFolderMadeFromTheChooserIsOfferedThereAndInTheListBelowAndTakesTheMove) {
  auto device = std::dynamic_pointer_cast<RecordsViewController>(ControllerFactory::groupViewController()->contentViewController());
  ASSERT_TRUE(device);
  device->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
  device->tableView()->layoutIfNeeded();
  const auto& deviceRows = device->recordsGroupArray().at(0);
  const auto alphaRow = std::find(deviceRows.begin(), deviceRows.end(), folder("Alpha"));
  ASSERT_NE(deviceRows.end(), alphaRow);
  ASSERT_TRUE(UITestDriver::tapRow(device->tableView(), NSIndexPath::indexPathForRow(alphaRow - deviceRows.begin(), 0)));
  RunLoop::main().runUntilIdle();
  auto alpha = std::dynamic_pointer_cast<RecordsViewController>(ControllerFactory::mainViewController()->viewControllers().back());
  ASSERT_TRUE(alpha && alpha != device);
  ContentTableViewController::Items moving;
  for (const auto& item : alpha->recordsGroupArray().at(0))
    if (!item->isFolder() && moving.size() < 3) moving.push_back(item);
  ASSERT_EQ(3u, moving.size());
  std::vector<std::string> movedNames;
  for (const auto& item : moving) movedNames.push_back(item->filename());
  alpha->moveTo(moving);
  auto chooser = shownChooser();
  ASSERT_TRUE(chooser);
  auto root = level(chooser);
  const auto namesBefore = names(root);
  const auto typeName = [](const std::string& name) {
    RunLoop::main().runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
    if (!alert || alert->textFields().size() != 1) return std::shared_ptr<UIAlertController>();
    UITestDriver::typeText(alert->textFields()[0], name);
    alert->textFields()[0]->resignFirstResponder();
    return alert;
  };

  // A taken name makes no folder; the level stays as it was and nothing is selected.
  ASSERT_TRUE(UITestDriver::tapBarItem(root->addFolderButtonItem()));
  auto alert = typeName("Beta");
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->chooseActionWithTitle(alpha->doneAction()->title()));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(chooser, shownChooser()) << "the chooser stays open";
  EXPECT_EQ(namesBefore, names(root));
  EXPECT_FALSE(root->tableView()->indexPathForSelectedRow());

  // A new one is listed at once in the visible level, selected, and in the device list (the
  // opening list shows Alpha, so the message goes down the stack to the list of the root).
  ASSERT_TRUE(UITestDriver::tapBarItem(root->addFolderButtonItem()));
  alert = typeName("Archive");
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->chooseActionWithTitle(alpha->doneAction()->title()));
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(chooser, shownChooser());
  ASSERT_EQ(root, level(chooser));
  auto namesAfter = names(root);
  EXPECT_EQ(namesBefore.size() + 1, namesAfter.size());
  EXPECT_NE(namesAfter.end(), std::find(namesAfter.begin(), namesAfter.end(), "Archive"));
  auto offered = root->tableView()->indexPathForSelectedRow();
  ASSERT_TRUE(offered);
  EXPECT_EQ("Archive", root->folders().at(static_cast<size_t>(offered->row))->displayFilename());
  EXPECT_TRUE(fs::is_directory(documents() / "Archive"));
  auto archive = folder("Archive");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive, device->recordsGroupArray().at(0).at(0));
  EXPECT_EQ(alpha, ControllerFactory::mainViewController()->viewControllers().back()) << "no list of its own was opened";

  // Into it: the three recordings leave Alpha's list and lie in the new folder.
  ASSERT_TRUE(enter(root, "Archive"));
  auto target = level(chooser);
  EXPECT_EQ("Archive", target->title());
  ASSERT_TRUE(target->saveButtonItem()->isEnabled());
  ASSERT_TRUE(UITestDriver::tapBarItem(target->saveButtonItem()));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(shownChooser());
  for (const auto& name : movedNames) {
    EXPECT_TRUE(fs::exists(documents() / "Archive" / name)) << name;
    EXPECT_FALSE(fs::exists(documents() / "Alpha" / name)) << name;
    EXPECT_TRUE(archive->childWithFilename(name)) << name;
  }
  for (const auto& item : moving) EXPECT_FALSE(alpha->indexPathForItem(item));
  EXPECT_EQ(3, archive->count());
}
