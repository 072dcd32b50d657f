// The move-to-folder chooser opened from a list's "Move to": its levels, the folders it hides and
// where it offers the move, and the move into the picked folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "browser/SaveRootViewController.h"
#include "browser/SaveViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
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
