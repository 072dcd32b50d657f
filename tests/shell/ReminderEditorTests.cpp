/*
 * Tests for the reminder editor, presented as a popover over the root from EditorWindowTest.
 * recording() creates an m4a under Documents. When stored repeats are given, it also writes a
 * matching plist with Key, Time and Repeats, so the item loads as an existing reminder. open()
 * presents the editor with FakeListDelegate, and save() taps Done. The delegate records whether it
 * received add or modify, the reminder, the item, and whether the editor had already been
 * dismissed at that moment.
 */
#include <filesystem>
#include <memory>
#include <string>

#include "library/RecordItem.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ReminderViewController.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Stands in for the library lists: records what it was handed and whether the editor was gone then.
class FakeListDelegate : public ReminderViewControllerDelegate {
 public:
  void addReminder(ReminderViewController& c, const Reminder& r, const RecordItem::Ptr& item) override { take("add", c, r, item); }
  void modifyReminder(ReminderViewController& c, const Reminder& r, const RecordItem::Ptr& item) override { take("modify", c, r, item); }
  void take(const std::string& what, ReminderViewController& c, const Reminder& r, const RecordItem::Ptr& item) {
    calls.push_back(what);
    reminder = r;
    handedItem = item;
    // A null presenting controller means the editor was dismissed before the delegate was called.
    editorGone = c.presentingViewController() == nullptr;
  }
  std::vector<std::string> calls;
  Reminder reminder = Reminder::init();
  RecordItem::Ptr handedItem;
  bool editorGone = false;
};

class ReminderEditorTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    UITestDriver::pump();
  }
  // Without storedRepeats no plist is written, so the item is a plain recording and saving it
  // calls add.
  RecordItem::Ptr recording(const std::string& name, std::optional<int64_t> storedRepeats = std::nullopt, double time = 0) {
    auto folder = testsupport::home() / "Documents";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder / (name + ".m4a"), "x");
    if (storedRepeats)
      PropertyList::writeFile(folder / (name + ".plist"),
                              PlistDictionary{{"Key", PlistValue(std::string("k"))}, {"Time", PlistValue(NSDate(time))},
                                              {"Repeats", PlistValue(*storedRepeats)}});
    return RecordItem::initWithPath((folder / (name + ".m4a")).string());
  }
  std::shared_ptr<ReminderViewController> open(const RecordItem::Ptr& item) {
    auto editor = ReminderViewController::create();
    editor->setItem(item);
    editor->setReminderDelegate(delegate);
    // The popover needs a source view before it is presented.
    editor->popoverPresentationController()->setSourceView(root->view());
    root->presentViewController(editor, false);
    UITestDriver::pump();
    return editor;
  }
  void save(const std::shared_ptr<ReminderViewController>& editor) {
    ASSERT_TRUE(UITestDriver::tapBarItem(editor->page()->doneButtonItem()));
    UITestDriver::pump();
  }

  std::shared_ptr<FakeListDelegate> delegate = std::make_shared<FakeListDelegate>();
};

TEST_F(ReminderEditorTest, ANewOneOffReminderTakesTheDisplayNameForABlankNameAndArrivesAfterTheEditorHasGone) {
  auto item = recording("Dentist");
  auto editor = open(item);
  auto page = editor->page();
  // A new reminder starts with an empty name field whose placeholder is the item's display
  // filename.
  EXPECT_EQ(page->inputCell()->text(), "");
  EXPECT_EQ(page->inputCell()->placeholder(), item->displayFilename());
  EXPECT_FALSE(page->switchCell()->on());
  // With the switch off there are three sections; turning it on adds a fourth holding the repeat
  // rows.
  EXPECT_EQ(page->tableView()->numberOfSections(), 3);
  EXPECT_EQ(page->datePikerCell()->date(), Reminder::init().time());
  // A name of only spaces counts as blank, so the saved reminder takes the display filename.
  page->inputCell()->setText("   ");
  save(editor);
  ASSERT_EQ(delegate->calls, std::vector<std::string>{"add"});
  EXPECT_TRUE(delegate->editorGone);
  EXPECT_EQ(delegate->handedItem, item) << "the very item, not a copy";
  EXPECT_EQ(delegate->reminder.name(), item->displayFilename());
  EXPECT_FALSE(delegate->reminder.isRepeats());
}

TEST_F(ReminderEditorTest, DailyAndWeeklyRemindersAreChosenWithTheSwitchAndTheRepeatRows) {
  // Rows 0 and 1 of section 3 are the repeat rows. Each run uses its own recording (Walk0, Walk1),
  // and the saved repeatsMode equals the tapped row.
  for (NSInteger row : {NSInteger(0), NSInteger(1)}) {
    delegate->calls.clear();
    auto editor = open(recording("Walk" + std::to_string(row)));
    auto page = editor->page();
    // Leading spaces and the trailing tab are trimmed, leaving "Evening walk".
    page->inputCell()->setText("  Evening walk\t");
    ASSERT_TRUE(UITestDriver::tap(page->switchCell()->innerSwitch()));
    ASSERT_EQ(page->tableView()->numberOfSections(), 4);
    ASSERT_TRUE(UITestDriver::tapRow(page->tableView(), NSIndexPath::indexPathForRow(row, 3)));
    ASSERT_TRUE(UITestDriver::tap(page->switchCell()->innerSwitch()));  // off and on again keeps the choice
    EXPECT_EQ(page->tableView()->numberOfSections(), 3);
    ASSERT_TRUE(UITestDriver::tap(page->switchCell()->innerSwitch()));
    EXPECT_TRUE(page->repeatsItems()[row]->checked());
    save(editor);
    ASSERT_EQ(delegate->calls, std::vector<std::string>{"add"});
    EXPECT_EQ(delegate->reminder.name(), "Evening walk");
    EXPECT_TRUE(delegate->reminder.isRepeats());
    EXPECT_EQ(delegate->reminder.repeatsMode(), row);
  }
}

TEST_F(ReminderEditorTest, AnExistingMonthlyReminderIsShownAndSavedAsAChange) {
  // Two hours (7200 s) after the pinned clock time, so the stored reminder lies in the future.
  const double when = testsupport::kPinnedNow + 7200;
  // kEveryMonth is shown as the third repeat row (index 2) being checked.
  auto item = recording("Rent", Reminder::kEveryMonth, when);
  ASSERT_TRUE(item->isReminder());
  auto editor = open(item);
  auto page = editor->page();
  EXPECT_TRUE(page->switchCell()->on());
  EXPECT_EQ(page->tableView()->numberOfSections(), 4);
  EXPECT_TRUE(page->repeatsItems()[2]->checked());
  EXPECT_EQ(page->datePikerCell()->date(), NSDate(when));
  save(editor);
  ASSERT_EQ(delegate->calls, std::vector<std::string>{"modify"});
  EXPECT_EQ(delegate->reminder.repeatsMode(), Reminder::kEveryMonth);
  EXPECT_EQ(delegate->reminder.time(), NSDate(when));
}

TEST_F(ReminderEditorTest, TappingOutsideEndsTheEditorWithoutTellingTheDelegate) {
  open(recording("Call"));
  // Dismissing by tapping outside saves nothing: neither add nor modify is called.
  ASSERT_TRUE(UITestDriver::tapOutsidePopover(root));
  EXPECT_TRUE(delegate->calls.empty());
}

}  // namespace
