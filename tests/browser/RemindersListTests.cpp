// The reminders list over the library fixture: scheduled and completed sections, search, and Clear
// moving the completed reminders to the trash after a confirmation.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/RemindersViewController.h"
#include "library/Reminder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class RemindersListTest : public ListTemplateTest {
 protected:
  // A recording in the reminders folder with a reminder at now + `offset` seconds.
  void remind(const std::string& name, double offset, bool repeats) {
    auto root = store().remindersRoot();
    ASSERT_TRUE(root);
    testsupport::writeFile(fs::path(root->fullPath()) / name, testsupport::silentWav(8000, 800));
    size_t index = 0;
    auto item = root->insertChild(name, &index);
    ASSERT_TRUE(item) << name;
    Reminder reminder = Reminder::init();
    reminder.setIsRepeats(repeats);
    reminder.setRepeatsMode(repeats ? Reminder::kEveryWeek : 0);
    reminder.setTime(NSDate(testsupport::kPinnedNow + offset));
    item->setReminder(reminder);
  }
  std::shared_ptr<RemindersViewController> showReminders() {
    auto list = RemindersViewController::create();
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(list, false);
    list->tableView()->setFrame(CGRectMake(0, 0, 390, 700));
    list->tableView()->layoutIfNeeded();
    RunLoop::main().runUntilIdle();
    return list;
  }
  static std::string sections(RemindersViewController& list) {
    std::string out;
    for (size_t s = 0; s < list.recordsGroupArray().size(); ++s) {
      out += (s ? " | " : "") + list.groundArray()[s] + ":";
      for (const auto& item : list.recordsGroupArray()[s]) out += " " + item->filename();
    }
    return out;
  }
};

}  // namespace

TEST_F(RemindersListTest, EmptyAndOnlyCompletedRootsShowOneSection) {
  auto empty = showReminders();
  EXPECT_EQ("Scheduled:", sections(*empty));
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
  remind("done.wav", -3600, false);
  auto list = showReminders();
  EXPECT_EQ("Completed: done.wav", sections(*list));
  UITestDriver::typeText(list->searchBar()->searchTextField(), "nothing");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ("Scheduled:", sections(*list));
}

TEST_F(RemindersListTest, ClearMovesTheCompletedRemindersToTheTrashAfterAConfirmation) {
  remind("later.wav", 3600, false);
  remind("weekly.wav", -3600, true);  // repeats: still scheduled
  remind("done1.wav", -7200, false);
  remind("done2.wav", -60, false);
  auto list = showReminders();
  const std::string shown = sections(*list);
  EXPECT_NE(std::string::npos, shown.find("Scheduled:")) << shown;
  ASSERT_EQ(2u, list->recordsGroupArray().size());
  EXPECT_EQ(2u, list->recordsGroupArray()[0].size());
  EXPECT_EQ(2u, list->recordsGroupArray()[1].size());
  EXPECT_EQ("Completed", list->groundArray()[1]);

  list->beginEdit();
  EXPECT_TRUE(list->clearBarButtonItem()->isEnabled());
  // A scheduled row selected beforehand is deselected by Clear.
  ASSERT_TRUE(UITestDriver::tapRow(list->tableView(), NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(UITestDriver::tapBarItem(list->clearBarButtonItem()));
  EXPECT_EQ((std::vector<std::string>{"Move to Trash", "Cancel"}), shownSheet());
  EXPECT_EQ(2u, list->tableView()->indexPathsForSelectedRows().size());
  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert && alert->chooseActionWithTitle("Cancel"));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(2u, list->tableView()->indexPathsForSelectedRows().size());  // cancel keeps the selection

  ASSERT_TRUE(UITestDriver::tapBarItem(list->clearBarButtonItem()));
  RunLoop::main().runUntilIdle();
  alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert && alert->chooseActionWithTitle("Move to Trash"));
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(0u, list->recordsGroupArray()[1].size());
  EXPECT_EQ(2u, list->recordsGroupArray()[0].size());
  EXPECT_FALSE(fs::exists(fs::path(store().remindersRoot()->fullPath()) / "done1.wav"));
  EXPECT_EQ(2u, store().generateTrash().size());
}

TEST_F(RemindersListTest, TheListIsAFolderListOfTheRemindersRootThatMakesNoFoldersAndKeepsItsSectionsOnReload) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> reminders;  // name, offset from now (one-off)
    bool clearEnabled;                                      // in edit mode with nothing selected
  };
  const Case cases[] = {
      {"only scheduled", {{"later.wav", 3600}}, false},
      {"only completed", {{"done.wav", -3600}}, true},
      {"both", {{"later.wav", 3600}, {"done.wav", -3600}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(store().remindersRoot()->fullPath())) fs::remove_all(entry.path());
    for (const auto& child : store().remindersRoot()->children()) store().remindersRoot()->removeChild(child);
    for (const auto& [name, offset] : c.reminders) remind(name, offset, false);
    auto list = showReminders();
    EXPECT_EQ(store().remindersRoot(), list->parentItem());
    EXPECT_EQ("Reminders", list->title());
    const auto toolbar = list->toolbarItems();
    EXPECT_EQ(toolbar.end(), std::find(toolbar.begin(), toolbar.end(), list->addFolderButtonItem()))
        << "no new folders among the reminders";
    EXPECT_NE(toolbar.end(), std::find(toolbar.begin(), toolbar.end(), list->clearBarButtonItem()));
    list->beginEdit();
    EXPECT_EQ(c.clearEnabled, list->clearBarButtonItem()->isEnabled());
    list->endEdit();
    // The folder lists' chain reloads the list; it is split into its sections again.
    const std::string before = sections(*list);
    list->childrenDidChange(*list, list->parentItem());
    EXPECT_EQ(before, sections(*list));
    ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
  }
}

// The sections are made when the list loads: a one-off reminder that passes while the list is
// open stays under "Scheduled", yet it is completed, so Clear offers to trash it.
TEST_F(RemindersListTest, AReminderThatPassesWhileTheListIsOpenCanBeCleared) {
  remind("later.wav", 3600, false);
  remind("soon.wav", 60, false);
  remind("latest.wav", 7200, false);
  auto list = showReminders();
  // The one that passes lies between the others, so no first or last row stands in for it.
  ASSERT_EQ("Scheduled: latest.wav soon.wav later.wav", sections(*list));
  list->beginEdit();
  EXPECT_FALSE(list->clearBarButtonItem()->isEnabled());
  list->endEdit();

  // Its time passes (its alert is left out: it is another screen's business).
  LocalNotificationCenter::shared().cancelAllLocalNotifications();
  UITestDriver::advance(120);
  ASSERT_TRUE(shownSheet().empty());
  EXPECT_EQ("Scheduled: latest.wav soon.wav later.wav", sections(*list)) << "it stays under its heading";
  list->beginEdit();
  EXPECT_TRUE(list->clearBarButtonItem()->isEnabled());
  ASSERT_TRUE(UITestDriver::tapBarItem(list->clearBarButtonItem()));
  EXPECT_EQ((std::vector<std::string>{"Move to Trash", "Cancel"}), shownSheet());
  const auto selected = list->itemsForIndexPaths(list->tableView()->indexPathsForSelectedRows());
  ASSERT_EQ(1u, selected.size());
  EXPECT_EQ("soon.wav", selected[0]->filename());
  dismissShown();
}
