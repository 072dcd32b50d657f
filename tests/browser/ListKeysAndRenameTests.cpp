// The library list and the desktop's keyboard: Find (Ctrl+F) opens the list's search, and a name
// refused by an in-place rename is explained in an alert while the field stays for another try.
#include <gtest/gtest.h>

#include <filesystem>

#include "browser/RecordCell.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"
#include "shell/ControllerFactory.h"
#include "tests/browser/ListTemplateFixture.h"

namespace fs = std::filesystem;

namespace {

// Beta is scrolled 300 points down and has no header yet, so after Find the test can see two
// things: the search bar is added on demand, and the list is brought back to its minimum offset
// rather than having been there already.
TEST_F(ListTemplateTest, FindShowsTheSearchBarAtTheTopAndTypesIntoItExceptWhileEditing) {
  auto list = showList("Beta");
  auto table = list->tableView();
  table->setContentOffset(CGPointMake(0, 300), false);
  ASSERT_FALSE(table->tableHeaderView());

  // handleKeyInput returns true when the list takes the key; Find should make the search bar the
  // table header and start editing its text field.
  EXPECT_TRUE(list->handleKeyInput(UIKeyInput::Find));
  EXPECT_EQ(table->tableHeaderView(), list->searchBar());
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->minimumContentOffset().y);
  auto field = list->searchBar()->searchTextField();
  ASSERT_TRUE(field->isEditing());
  // The test expects "recording 1" to narrow Beta's 20 rows to 10, and Cancel to bring back all
  // 20.
  EXPECT_TRUE(field->typeText("recording 1"));
  EXPECT_EQ(list->rowNames().size(), 10u);
  list->searchBar()->clickCancelButton();
  // The cancel is finished on the main run loop, so the editing state and the row count are read
  // only after the loop is idle.
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(list->rowNames().size(), 20u);

  // While rows are being chosen, Find is refused (returns false) and does not reach the search
  // field.
  list->beginEdit();
  EXPECT_FALSE(list->handleKeyInput(UIKeyInput::Find)) << "no search while rows are being chosen";
  EXPECT_FALSE(field->isEditing());
}

TEST_F(ListTemplateTest, ARefusedNameKeepsTheFieldOpenAndAnAlertSaysWhy) {
  auto list = showList("Gamma");
  auto item = itemNamed(list, "Recording 18");
  auto cell = longPressRow(list, "Recording 18");
  ASSERT_TRUE(cell);
  auto field = cell->innerTextField();
  ASSERT_TRUE(field);
  // The old filename is kept so the test can show that a refused rename leaves the file untouched.
  const std::string before = item->filename();
  // Another recording of the same format in the folder: its name is taken.
  std::string taken;
  // Every row is scanned, and the last one that is a different, non-folder item of the same format
  // is kept. A folder, or a file of another format, would not clash with the name.
  for (const auto& name : list->rowNames())
    if (auto other = itemNamed(list, name); other && other != item && !other->isFolder() && other->format() == item->format())
      taken = name;
  ASSERT_FALSE(taken.empty());

  field->setText("");
  // The name is typed with two leading spaces, but the alert is expected to quote it without them.
  ASSERT_TRUE(UITestDriver::typeText(field, "  " + taken));
  UITestDriver::pressReturn(field);
  RunLoop::main().runUntilIdle();
  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert) << "the refusal is explained";
  EXPECT_EQ(alert->message(), NSLocalizedStringWithFormat("NameExists", taken));
  // If the key were missing from the string table, the lookup would return the bare key, and this
  // check would catch that.
  EXPECT_NE(alert->message(), "NameExists") << "the string table has the text";
  EXPECT_EQ(shownSheet(), std::vector<std::string>{NSLocalizedString("OK")});
  EXPECT_EQ(cell->innerTextField(), field) << "the field stays for another name";
  EXPECT_EQ(item->filename(), before);
  // The alert is dismissed before the second attempt, so the later check for no presented
  // controller is not fooled by it.
  dismissShown();

  field->setText("");
  ASSERT_TRUE(UITestDriver::typeText(field, "Bridge"));
  UITestDriver::pressReturn(field);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController()));
  EXPECT_FALSE(cell->innerTextField());
  // filename() is read after the rename, so the existence check follows the new name inside Gamma.
  EXPECT_TRUE(fs::exists(documents() / "Gamma" / item->filename()));
  EXPECT_EQ(item->displayFilename(), "Bridge");
}

}  // namespace
