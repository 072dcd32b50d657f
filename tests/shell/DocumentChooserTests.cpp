// The document picker on the desktop without a portal: the drawn chooser lists the home folder's
// folders and the files of the picker's types, is driven by keys, and hands over a copy of the
// picked file, so an import from the settings list leaves the user's file where it was.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/ControllerFactory.h"
#include "shell/DocumentChooserViewController.h"
#include "shell/SettingsViewController.h"
#include "tests/library/LibraryFixture.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Records each picked URL and counts cancellations, so the tests can tell a pick from a cancel.
class PickerDelegate : public UIDocumentPickerDelegate {
 public:
  void didPickDocumentAtURL(UIDocumentPickerViewController&, const fs::path& url) override { picked.push_back(url); }
  void documentPickerWasCancelled(UIDocumentPickerViewController&) override { ++cancelled; }
  std::vector<fs::path> picked;
  int cancelled = 0;
};

// Parent folders are created first, so nested paths such as .hidden/secret.m4a can be written in
// one call.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// HOME points to a temporary folder for each test and is restored afterwards. The tree holds Music
// with an audio file and a text file, a hidden folder, a.wav at the top, and "Folder 10" beside
// "Folder 2", which is listed first.
class DocumentChooserTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    NSUserDefaults::standardUserDefaults().resetForTesting();
    Settings::resetForTesting();
    InterfaceImages::install();
    ControllerFactory::resetForTesting();
    // If HOME was not set, savedHome stays empty and TearDown unsets HOME instead of restoring it.
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.path().c_str(), 1);
    write(home / "Music" / "Take 1.m4a", "take one");
    write(home / "Music" / "notes.txt", "not audio");
    write(home / ".hidden" / "secret.m4a", "hidden");
    write(home / "a.wav", "wav");
    fs::create_directories(home / "Folder 10");
    fs::create_directories(home / "Folder 2");
    // Each picker shows the drawn chooser inside itself; TearDown removes this hook.
    UIDocumentPickerViewController::setChooser(
        [](const std::shared_ptr<UIDocumentPickerViewController>& picker) { DocumentChooserViewController::showInPicker(picker); });
    root = std::make_shared<UIViewController>();
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    UITestDriver::pump();
  }
  void TearDown() override {
    UIDocumentPickerViewController::setChooser(nullptr);
    if (savedHome.empty()) unsetenv("HOME");
    else setenv("HOME", savedHome.c_str(), 1);
    ControllerFactory::resetForTesting();
    LibraryTest::TearDown();
  }
  // The chooser shown in a picker presented from the root screen.
  std::shared_ptr<DocumentChooserViewController> present() {
    // Returns the chooser on top of the picker's first child, a navigation controller, or nullptr
    // if the picker shows no child or the child is of another kind.
    picker = ControllerFactory::documentPickerViewController();
    picker->setDelegate(delegate);
    root->presentViewController(picker, false);
    UITestDriver::pump();
    if (picker->childViewControllers().empty()) return nullptr;
    auto nav = std::dynamic_pointer_cast<UINavigationController>(picker->childViewControllers().front());
    return nav ? std::dynamic_pointer_cast<DocumentChooserViewController>(nav->topViewController()) : nullptr;
  }
  // Folder names get a trailing "/", so one string list shows both the order and the kinds of
  // entries.
  static std::vector<std::string> names(const DocumentChooserViewController& chooser) {
    std::vector<std::string> out;
    for (const auto& e : chooser.entries()) out.push_back(e.name + (e.isFolder ? "/" : ""));
    return out;
  }

  testsupport::TempDir home;
  std::string savedHome;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIDocumentPickerViewController> picker;
  std::shared_ptr<PickerDelegate> delegate = std::make_shared<PickerDelegate>();
};

TEST_F(DocumentChooserTest, ListsFoldersThenFilesOfThePickersTypesWithoutHiddenOnes) {
  auto chooser = present();
  ASSERT_NE(chooser, nullptr);
  picker->viewDidAppear(false);  // appearing again (after an alert over it) shows no second chooser
  EXPECT_EQ(picker->childViewControllers().size(), 1u);
  // It starts in the home folder, titled so, with ".." leading to the folder above it.
  EXPECT_EQ(names(*chooser), (std::vector<std::string>{"../", "Folder 2/", "Folder 10/", "Music/", "a.wav"}));
  EXPECT_EQ(chooser->title(), NSLocalizedString("Home"));
  // Row 0 is "..", so choosing it goes to the home folder's parent, which is then titled by its
  // own name.
  chooser->choose(0);
  EXPECT_EQ(chooser->folder(), home.path().parent_path().string());
  EXPECT_EQ(chooser->title(), home.path().parent_path().filename().string());
  ASSERT_TRUE(chooser->openFolder((home / "Music").string()));
  EXPECT_EQ(names(*chooser), (std::vector<std::string>{"../", "Take 1.m4a"}));
  ASSERT_TRUE(chooser->openFolder("/"));
  EXPECT_EQ(chooser->title(), "/");
  // At "/" the list may be empty; if it is not, its first entry must not be "..".
  EXPECT_TRUE(chooser->entries().empty() || chooser->entries().front().name != "..") << "nothing above the root";

  // A chooser kept inside a folder never leaves it, not even through "..", whether or not the
  // folder named exists.
  auto bounded = DocumentChooserViewController::create(picker, home.path().string(), (home / "Music").string());
  // The second argument bounds the chooser and the third is where it starts: it opens in Music,
  // may go up to home, but never above it.
  EXPECT_EQ(bounded->folder(), (home / "Music").string());
  EXPECT_FALSE(bounded->openFolder(home.path().parent_path().string())) << "never above its root";
  testsupport::TempDir outside;
  const std::string up = (home / "..").string();
  // These paths climb out of home through "..": a folder that does not exist, the existing sibling
  // outside, and Music/../.., which is home's parent. Each is refused and the folder stays
  // unchanged.
  EXPECT_FALSE(bounded->openFolder(up + "/x-no-such-folder"));
  EXPECT_FALSE(bounded->openFolder(up + "/" + outside.path().filename().string()));
  EXPECT_FALSE(bounded->openFolder((home / "Music" / ".." / "..").string()));
  EXPECT_EQ(bounded->folder(), (home / "Music").string());
  ASSERT_TRUE(bounded->openFolder(home.path().string()));
  // Home is this chooser's bound, so no ".." row is listed there, unlike in the unbounded chooser.
  EXPECT_EQ(names(*bounded), (std::vector<std::string>{"Folder 2/", "Folder 10/", "Music/", "a.wav"})) << "no way up at its root";

  struct Case {
    std::vector<std::string> types;
    const char* name;
    bool accepted;
  };
  // The extension matches whatever its case, as "a.M4A" shows; audiovisual content covers audio
  // files, public.audio covers mp3, public.item takes any file, and an empty type list takes none.
  for (const Case& c : std::vector<Case>{{{"public.audiovisual-content"}, "a.M4A", true},
                                         {{"public.audiovisual-content"}, "notes.txt", false},
                                         {{"public.audio"}, "b.mp3", true},
                                         {{"public.item"}, "notes.txt", true},
                                         {{}, "a.m4a", false}})
    EXPECT_EQ(DocumentChooserViewController::accepts(c.types, c.name), c.accepted) << c.name;
}

// A folder with nothing to pick says so under its way back up; one with something to pick does not.
TEST_F(DocumentChooserTest, AFolderWithNothingToPickSaysSo) {
  // Empty holds nothing at all and Notes only a text file, so both list just "..", and both must
  // say so.
  fs::create_directories(home / "Empty");
  write(home / "Notes" / "todo.txt", "not audio");
  auto chooser = present();
  ASSERT_NE(chooser, nullptr);
  // Returns the text of the first label in the table's footer, or an empty string when there is no
  // footer or it holds no label.
  auto said = [&]() -> std::string {
    auto footer = chooser->tableView()->tableFooterView();
    if (!footer) return "";
    for (const auto& v : footer->subviews())
      if (auto label = std::dynamic_pointer_cast<UILabel>(v)) return label->text();
    return "";
  };
  for (const char* folder : {"Empty", "Notes"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(chooser->openFolder((home / folder).string()));
    EXPECT_EQ(names(*chooser), (std::vector<std::string>{"../"}));
    EXPECT_EQ(said(), NSLocalizedString("NoFilesHere"));
  }
  ASSERT_TRUE(chooser->openFolder((home / "Music").string()));
  EXPECT_EQ(said(), "");
}

TEST_F(DocumentChooserTest, KeysMoveOpenGoUpPickAndCancel) {
  auto chooser = present();
  ASSERT_NE(chooser, nullptr);
  // With no selected row, the default index path's row is used.
  auto selected = [&] { return chooser->tableView()->indexPathForSelectedRow().value_or(NSIndexPath{}).row; };
  EXPECT_EQ(selected(), 0);
  // Home lists five rows, numbered 0 to 4, so five downs from row 0 end on row 4, and the last
  // down is still reported as handled.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::DownArrow));  // stays on the last row
  EXPECT_EQ(selected(), 4);
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::UpArrow));
  EXPECT_EQ(selected(), 3);                                   // Music
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::Return));   // opens it
  EXPECT_EQ(chooser->folder(), (home / "Music").string());
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::LeftArrow));  // and back up
  EXPECT_EQ(chooser->folder(), home.path().string());
  // Backspace goes up like LeftArrow, here from home to its parent.
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::Backspace));  // and on above the home folder
  EXPECT_EQ(chooser->folder(), home.path().parent_path().string());
  // Escape cancels: the delegate is told once, and the picker is dismissed.
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::Escape));
  UITestDriver::pump();
  EXPECT_EQ(delegate->cancelled, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);

  chooser = present();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(chooser->openFolder((home / "Music").string()));
  // In Music the rows are ".." and "Take 1.m4a", so one down selects the file.
  chooser->handleKeyInput(UIKeyInput::DownArrow);  // past ".."
  EXPECT_TRUE(chooser->handleKeyInput(UIKeyInput::Return));
  UITestDriver::pump();
  ASSERT_EQ(delegate->picked.size(), 1u);
  // A copy in the private temporary folder, never the user's file.
  const fs::path copy = delegate->picked[0];
  EXPECT_EQ(copy.filename(), "Take 1.m4a");
  EXPECT_NE(copy, home / "Music" / "Take 1.m4a");
  // rfind at position 0 returning 0 means the path starts with the temporary folder.
  EXPECT_EQ(copy.string().rfind(NSTemporaryDirectory(), 0), 0u) << copy;
  EXPECT_TRUE(fs::exists(home / "Music" / "Take 1.m4a"));
}

TEST_F(DocumentChooserTest, AnImportFromTheSettingsListCopiesTheFileIntoTheLibrary) {
  auto settings = SettingsViewController::create();  // connected to the library home's import
  auto nav = UINavigationController::createWithRootViewController(settings);
  window->setRootViewController(nav);
  UITestDriver::pump();
  settings->importAction();
  UITestDriver::pump();
  auto shown = settings->documentPicker();
  ASSERT_NE(shown, nullptr);
  ASSERT_FALSE(shown->childViewControllers().empty()) << "the drawn chooser is shown in the picker";
  auto chooserNav = std::dynamic_pointer_cast<UINavigationController>(shown->childViewControllers().front());
  auto chooser = std::dynamic_pointer_cast<DocumentChooserViewController>(chooserNav->topViewController());
  ASSERT_TRUE(chooser->openFolder((home / "Music").string()));
  // Row 1 in Music is "Take 1.m4a", because row 0 is "..".
  chooser->choose(1);
  UITestDriver::pump();
  EXPECT_TRUE(fs::exists(documents() / "Take 1.m4a")) << "imported";
  EXPECT_TRUE(fs::exists(home / "Music" / "Take 1.m4a")) << "the user's file stays";
  UITestDriver::advance(1.1);  // the success mark goes away
}

}  // namespace
