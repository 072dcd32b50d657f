// The desktop's ways out of the share sheet: which fit which items, copies into a chosen folder
// that never replace a file, the clipboard, and the mail command.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/DesktopShare.h"
#include "shell/DocumentChooserViewController.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Item = ShareAdapter::ActivityItem;

// Reads the whole file; a missing file gives an empty string, because the stream fails and both
// iterators are at the end.
std::string contentOf(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The setup leaves a source memo.m4a holding "new" and a clashing out/memo.m4a holding "kept", so
// a copy into out must choose another name. Texts sent to the clipboard are collected in
// clipboard.
class DesktopShareTest : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    std::ofstream(dir / "memo.m4a") << "new";
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "memo.m4a") << "kept";
    // The writer captures this, so TearDown clears it before the fixture goes away.
    DesktopShare::setClipboardWriter([this](const std::string& text) { clipboard.push_back(text); });
  }
  void TearDown() override {
    DesktopShare::setClipboardWriter(nullptr);
    // TheSheetCopiesTextAndCopiesFilesIntoTheChosenFolder installs a chooser that captures a local
    // by reference, so it is removed here.
    UIDocumentPickerViewController::setChooser(nullptr);
    SettingsScreenTest::TearDown();
  }
  testsupport::TempDir dir;
  std::vector<std::string> clipboard;
};

TEST_F(DesktopShareTest, TheActivitiesFitTheItems) {
  // Whether a mail command can be built decides whether kMail is expected: an empty command means
  // no mail way out.
  const bool mail = !DesktopShare::mailCommand({{"x", false}}).empty();
  auto withMail = [&](std::vector<std::string> types) {
    if (mail) types.push_back(DesktopShare::kMail);
    return types;
  };
  struct Case {
    std::vector<Item> items;
    std::vector<std::string> types;
  };
  // One file may be opened, opened with another program, or copied to a folder; two files may only
  // be copied to a folder; a text may only be copied; no items give no activity, not even mail.
  for (const Case& c : std::vector<Case>{
           {{{"/a.m4a", true}}, withMail({DesktopShare::kOpen, DesktopShare::kOpenWith, DesktopShare::kCopyToFolder})},
           {{{"/a.m4a", true}, {"/b.m4a", true}}, withMail({DesktopShare::kCopyToFolder})},
           {{{"hello", false}}, withMail({DesktopShare::kCopy})},
           {{}, {}},
       })
    EXPECT_EQ(DesktopShare::activityTypes(c.items), c.types);
}

TEST_F(DesktopShareTest, CopiesTakeAFreeNameAndNeverReplaceAFile) {
  // The same source is given twice, then a missing file. The first copy takes "memo 1.m4a" because
  // "memo.m4a" exists, the second "memo 2.m4a", and the missing file adds nothing to the result.
  const auto copies = DesktopShare::copyToFolder({(dir / "memo.m4a").string(), (dir / "memo.m4a").string(),
                                                  (dir / "missing.m4a").string()},
                                                 (dir / "out").string());
  EXPECT_EQ(copies, (std::vector<std::string>{(dir / "out" / "memo 1.m4a").string(), (dir / "out" / "memo 2.m4a").string()}));
  EXPECT_EQ(contentOf(dir / "out" / "memo.m4a"), "kept");
  EXPECT_EQ(contentOf(dir / "out" / "memo 1.m4a"), "new");
  EXPECT_TRUE(fs::exists(dir / "memo.m4a")) << "copied, not moved";
}

TEST_F(DesktopShareTest, TextsGoToTheClipboardAndTheMailCommandCarriesEverything) {
  // The texts are joined with a newline into a single clipboard write.
  EXPECT_TRUE(DesktopShare::copyText({"first", "second"}));
  EXPECT_EQ(clipboard, std::vector<std::string>{"first\nsecond"});
  DesktopShare::setClipboardWriter(nullptr);
  // Without a writer, nothing can be copied and copyText reports false.
  EXPECT_FALSE(DesktopShare::copyText({"lost"}));

  // Files become --attach pairs in their order, and the text goes after them as --body, although
  // the items mix the two.
  auto command = DesktopShare::mailCommand({{"/r/a.m4a", true}, {"note", false}, {"/r/b.m4a", true}});
  if (command.empty()) SKIP_WITHOUT_SERVICE() << "xdg-email is not installed";
  EXPECT_EQ(fs::path(command[0]).filename(), "xdg-email");
  EXPECT_EQ(std::vector<std::string>(command.begin() + 1, command.end()),
            (std::vector<std::string>{"--attach", "/r/a.m4a", "--attach", "/r/b.m4a", "--body", "note"}));
}

TEST_F(DesktopShareTest, TheSheetCopiesTextAndCopiesFilesIntoTheChosenFolder) {
  auto root = std::make_shared<UIViewController>();
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
  window->setRootViewController(root);
  window->makeKeyAndVisible();

  auto sheet = std::make_shared<DesktopShareViewController>(std::vector<Item>{{"hello", false}});
  root->presentViewController(sheet, false);
  UITestDriver::pump();
  // For a text item the first row copies it; the sheet then closes itself, which the check on
  // presentedViewController shows.
  ASSERT_TRUE(UITestDriver::tapRow(sheet->tableView(), NSIndexPath::indexPathForRow(0, 0)));
  UITestDriver::pump();
  EXPECT_EQ(clipboard, std::vector<std::string>{"hello"});
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // Copy to a folder: a folder picker, answered here by the drawn chooser started at `dir`.
  std::shared_ptr<DocumentChooserViewController> chooser;
  // The callback receives the picker and keeps the drawn chooser it creates in chooser, so the
  // test can drive it.
  UIDocumentPickerViewController::setChooser([&](const std::shared_ptr<UIDocumentPickerViewController>& picker) {
    chooser = DocumentChooserViewController::create(picker, dir.path().string());
  });
  // The sheet is titled, and its Cancel row closes it without sharing.
  sheet = std::make_shared<DesktopShareViewController>(std::vector<Item>{{"unshared", false}});
  root->presentViewController(sheet, false);
  UITestDriver::pump();
  EXPECT_EQ(sheet->titleForHeaderInSection(*sheet->tableView(), 0), NSLocalizedString("Share"));
  // Cancel sits alone in the last section, under the rows of activities.
  const NSInteger last = sheet->tableView()->numberOfSections() - 1;
  ASSERT_EQ(1, sheet->tableView()->numberOfRowsInSection(last));
  const NSIndexPath cancelRow = NSIndexPath::indexPathForRow(0, last);
  EXPECT_EQ(sheet->tableView()->cellForRowAtIndexPath(cancelRow)->textLabel()->text(), NSLocalizedString("Cancel"));
  ASSERT_TRUE(UITestDriver::tapRow(sheet->tableView(), cancelRow));
  UITestDriver::pump();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(clipboard, std::vector<std::string>{"hello"}) << "nothing more was copied";

  sheet = std::make_shared<DesktopShareViewController>(std::vector<Item>{{(dir / "memo.m4a").string(), true}});
  root->presentViewController(sheet, false);
  UITestDriver::pump();
  // The activity is performed directly rather than by tapping a row.
  sheet->perform(DesktopShare::kCopyToFolder);
  UITestDriver::pump();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->picksFolder());
  // In a folder picker every listed entry is a folder, ".." included.
  for (const auto& entry : chooser->entries()) EXPECT_TRUE(entry.isFolder) << entry.name;
  ASSERT_TRUE(chooser->openFolder((dir / "out").string()));
  chooser->chooseFolder();
  UITestDriver::pump();
  // out/memo.m4a already exists, so the copy takes "memo 1.m4a" and leaves "kept" untouched.
  EXPECT_EQ(contentOf(dir / "out" / "memo 1.m4a"), "new");
  EXPECT_EQ(contentOf(dir / "out" / "memo.m4a"), "kept");
}

}  // namespace
