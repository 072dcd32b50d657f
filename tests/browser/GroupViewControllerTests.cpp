// The library home: its segments and the embedded screen, where new items and imports are filed,
// which screen is told of them, and the import's safe rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "browser/ContentViewController.h"
#include "browser/GroupViewController.h"
#include "browser/RecordsViewController.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "screens/RecordViewController.h"
#include "shell/SettingsViewController.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// A folder screen as the lists are: accepts insertions into its folder and shows the recording panel.
class FolderScreen : public UITableViewController, public ContentViewProtocol {
 public:
  // One flag drives both canInsert and canRecording. Each insertion is recorded with its index and
  // selection flag, and refreshes counts calls to updatePlayingStatus.
  explicit FolderScreen(RecordItem::Ptr folder, bool insert = true) : folder_(std::move(folder)), insert_(insert) {}
  bool canInsert() const override { return insert_; }
  bool canRecording() const override { return insert_; }
  RecordItem::Ptr parentItem() override { return folder_; }
  void insertItem(const RecordItem::Ptr& item, size_t index, bool selected) override {
    inserted.push_back({item, index, selected});
  }
  struct Insertion {
    RecordItem::Ptr item;
    size_t index;
    bool selected;
  };
  std::vector<Insertion> inserted;
  void updatePlayingStatus() override { ++refreshes; }
  int refreshes = 0;

 private:
  RecordItem::Ptr folder_;
  bool insert_;
};

// Shell fixture with the interface images installed, so the segment and button images have names
// to compare.
class HomeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InterfaceImages::install();
  }
  // Starts the app up to its root screen the first time it is asked for, and then returns the
  // factory's home controller.
  std::shared_ptr<GroupViewController> home() {
    if (!delegate_) launchToRoot();
    return ControllerFactory::groupViewController();
  }
  // The run loop is drained after the push so that the navigation's show callbacks have run before
  // the test continues.
  static void push(const std::shared_ptr<UIViewController>& screen) {
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(screen, false);
    RunLoop::main().runUntilIdle();
  }
  // Lists the image name of each segment in order, with "" for a segment that has no image.
  static std::vector<std::string> segmentImages(const GroupViewController& home) {
    std::vector<std::string> names;
    auto control = home.segmentedControl();
    for (NSInteger i = 0; i < control->numberOfSegments(); ++i) {
      auto image = control->imageForSegmentAtIndex(i);
      names.push_back(image ? image->name() : "");
    }
    return names;
  }
  static fs::path docs() { return RecordsManager::shared().documentRoot(); }
};
}  // namespace

// The segments are fixed when the home is made. Without a cloud folder there are five; with one
// there are six, and "icloud" is at index 1. The "iCloud" storage location starts on that segment.
TEST_F(HomeTest, SegmentsDependOnTheCloudFolderAtCreation) {
  struct Case {
    bool cloud;
    unsigned long defaultLocation;
    std::vector<std::string> images;
    NSInteger selected;
  };
  const Case cases[] = {
      {false, 0, {"device", "reminders", "list", "calendar", "trash_empty"}, 0},
      {true, 0, {"device", "icloud", "reminders", "list", "calendar", "trash_empty"}, 0},
      {true, 1, {"device", "icloud", "reminders", "list", "calendar", "trash_empty"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cloud " << c.cloud << ", default location " << c.defaultLocation);
    // Each case sets up and tears down on its own, so that every home is created fresh under that
    // case's environment.
    SetUp();
    testsupport::TempDir container;
    // The environment variable points the cloud folder at the case's temporary directory.
    if (c.cloud) setenv("MURMELIO_CLOUD_DIR", container.path().c_str(), 1);
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(c.defaultLocation == 1 ? "iCloud" : "Device"),
                                                     "StorageLocation");
    auto h = home();
    EXPECT_EQ(segmentImages(*h), c.images);
    EXPECT_EQ(h->segmentedControl()->selectedSegmentIndex(), c.selected);
    ASSERT_TRUE(h->contentViewController());
    EXPECT_EQ(h->contentViewController()->parentViewController(), h);
    // Without the cloud segment index 1 is the reminders list; a recording started from outside
    // switches back to the device folder.
    h->segmentedControl()->setSelectedSegmentIndex(c.cloud ? 2 : 1);
    h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(h->segmentAtIndex(h->segmentedControl()->selectedSegmentIndex()), GroupViewController::Segment::Reminders);
    // Asks the home to go back to the default location's segment, 0 or 1 depending on the case.
    h->defaultLocationIfNeed();
    EXPECT_EQ(h->segmentedControl()->selectedSegmentIndex(), c.selected);
    // Cleared before teardown, so that the next case and the later tests start without a cloud
    // folder.
    unsetenv("MURMELIO_CLOUD_DIR");
    TearDown();
  }
}

TEST_F(HomeTest, ASwitchEmbedsANewScreenBelowTheControl) {
  describeDevice(390);
  auto h = home();
  auto first = h->contentViewController();
  h->segmentedControl()->setSelectedSegmentIndex(2);  // the moments list, without the cloud segment
  h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  auto second = h->contentViewController();
  ASSERT_TRUE(second);
  // Every switch builds a new screen, and the old one is taken out of both the controller and the
  // view hierarchy.
  EXPECT_NE(first, second) << "made anew";
  EXPECT_FALSE(first->parentViewController());
  EXPECT_FALSE(first->view()->superview());
  EXPECT_EQ(h->childViewControllers().size(), 1u);
  // No constraint on the home's view may still point at the removed screen's view.
  for (const auto& c : h->view()->constraints()) EXPECT_NE(c->firstItem(), first->view()) << "stale constraint";
  h->view()->setFrame(CGRectMake(0, 0, 390, 600));
  h->view()->layoutIfNeeded();
  const CGRect control = h->segmentedControl()->frame();
  // The control is inset by 8 points on each side, so 390 − 16 = 374 wide and 32 high. The screen
  // starts at y 49 and fills the remaining 600 − 49 = 551 points.
  EXPECT_EQ(control, CGRectMake(8, 8, 374, 32));
  EXPECT_EQ(second->view()->frame(), CGRectMake(0, 49, 390, 551));

  // Going to the moments segment while it is already shown keeps the same screen object.
  h->gotoMoments();
  EXPECT_EQ(h->contentViewController().get(), second.get()) << "already on the moments segment";
  h->segmentedControl()->setSelectedSegmentIndex(9);  // refused by the control: nothing changes
  EXPECT_EQ(h->contentViewController().get(), second.get());
}

TEST_F(HomeTest, NewItemsGoToTheTopmostScreenThatAcceptsThem) {
  auto h = home();
  auto root = RecordsManager::shared().localRoot();
  // With nothing pushed, the screen that takes insertions is the embedded device folder list.
  EXPECT_EQ(h->veiwControllerWithSelector(), std::dynamic_pointer_cast<ContentViewProtocol>(h->contentViewController()))
      << "the device folder list";
  EXPECT_TRUE(h->canRecording());
  h->segmentedControl()->setSelectedSegmentIndex(1);  // the reminders segment takes nothing
  h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  // When no screen accepts insertions, the home falls back to the local root as the parent item.
  EXPECT_EQ(h->parentItem(), root) << "no screen accepts insertions: the local root";
  EXPECT_FALSE(h->veiwControllerWithSelector());
  EXPECT_FALSE(h->canRecording());
  h->insertItem(root, 0);  // nobody to tell: nothing happens

  fs::create_directories(docs() / "Sub");
  auto sub = root->insertChild("Sub");
  ASSERT_TRUE(sub);
  // Sub accepts insertions and the root screen refuses them; the refusing one is pushed last, so
  // it ends up on top.
  auto folderScreen = std::make_shared<FolderScreen>(sub);
  push(folderScreen);
  auto refusing = std::make_shared<FolderScreen>(root, false);
  push(refusing);
  EXPECT_EQ(h->parentItem(), sub) << "the refusing screen on top is passed over";
  EXPECT_FALSE(h->canRecording()) << "the top screen decides";

  testsupport::writeFile(docs() / "Sub" / "new.m4a", "m4a");
  size_t index = 0;
  // insertChild gives the position of the new item in Sub, and that same index must reach the
  // folder screen.
  auto item = sub->insertChild("new.m4a", &index);
  h->insertItem(item, index);
  ASSERT_EQ(folderScreen->inserted.size(), 1u);
  EXPECT_EQ(folderScreen->inserted[0].item, item);
  EXPECT_EQ(folderScreen->inserted[0].index, index);
  EXPECT_TRUE(folderScreen->inserted[0].selected) << "a table that is not editing selects it";

  // The selection flag follows the editing state of the receiving table.
  folderScreen->tableView()->setEditing(true);
  h->insertItem(item, index);
  EXPECT_FALSE(folderScreen->inserted.back().selected) << "editing: inserted without selection";
  h->insertItem(nullptr, 0);
  EXPECT_EQ(folderScreen->inserted.size(), 2u) << "null is not passed on";

  // The first pop uncovers the accepting folder screen. The second leaves the home, whose
  // reminders segment takes no recordings.
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(h->canRecording());
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(h->canRecording()) << "the home shows the reminders segment";
}

TEST_F(HomeTest, ImportMovesOnlyItsOwnFilesAndTakesRegularFilesOnly) {
  auto h = home();
  const fs::path import = Helper::shared().importURL();
  testsupport::TempDir outside;
  testsupport::writeFile(outside.path() / "linked.m4a", "m4a");
  // A link inside the import folder to a file outside it, and a folder with an audio extension:
  // neither of them is a regular file.
  fs::create_symlink(outside.path() / "linked.m4a", import / "link.m4a");
  fs::create_directories(import / "folder.m4a");
  struct Case {
    const char* description;
    fs::path source;
    bool fileUrl;
    GroupViewController::ImportResult result;
    const char* filedAs;  // name in the device folder, "" when nothing is filed
    bool sourceStays;
  };
  using R = GroupViewController::ImportResult;
  // A name at the file system's 255-byte limit: its second copy is cut to make room for " 1".
  const std::string longName = std::string(251, 'a') + ".m4a";
  // 251 + 4 = 255 bytes. Adding " 1" would make 257, so the stem is cut to 249, and 249 + 6 = 255.
  const std::string longNameAgain = std::string(249, 'a') + " 1.m4a";
  // The order matters: the third case relies on the second having filed "Talk.MP3", and the last
  // relies on the one before it.
  const Case cases[] = {
      {"an Import entry is moved", import / "dropped.m4a", true, R::Imported, "dropped.m4a", false},
      {"a file from elsewhere is copied", outside.path() / "Talk.MP3", true, R::Imported, "Talk.MP3", true},
      {"the same name again gets a number", outside.path() / "Talk.MP3", false, R::Imported, "Talk 1.MP3", true},
      {"an unsupported extension is refused", outside.path() / "notes.txt", true, R::Unsupported, "", true},
      {"a link is refused", import / "link.m4a", true, R::Unsupported, "", true},
      {"a folder named like audio is refused", import / "folder.m4a", true, R::Unsupported, "", true},
      {"a missing file is refused", outside.path() / "gone.m4a", true, R::Unsupported, "", false},
      {"a name that is not UTF-8 is filed under a valid one", import / "bad\xff\xfe.m4a", true, R::Imported,
       "bad\uFFFD\uFFFD.m4a", false},
      {"a name at the length limit", outside.path() / longName, true, R::Imported, longName.c_str(), true},
      {"the same long name again", outside.path() / longName, true, R::Imported, longNameAgain.c_str(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // A source file is created unless the case is a link, a folder or a missing file, or the file
    // exists already; the copied Talk.MP3 stays in place for its second import.
    if (c.source.filename() != "folder.m4a" && c.source.filename() != "link.m4a" && c.source.filename() != "gone.m4a" &&
        !fs::exists(c.source))
      testsupport::writeFile(c.source, "data");
    const auto before = RecordsManager::shared().localRoot()->children().size();
    // Without the flag, a plain path is passed instead of a file URL, and it imports too.
    const std::string url = c.fileUrl ? "file://" + c.source.string() : c.source.string();
    EXPECT_EQ(h->importRecord(url), c.result);
    // symlink_status checks the link itself and not its target. An entry from the import folder is
    // moved away, and the missing file was never there, so both count as not staying.
    EXPECT_EQ(fs::exists(fs::symlink_status(c.source)), c.sourceStays);
    const auto after = RecordsManager::shared().localRoot()->children().size();
    // An empty filedAs means nothing may be filed and the number of children must stay the same.
    // Otherwise exactly one child is added, and it must be a regular file, not a link.
    if (*c.filedAs) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(docs() / c.filedAs)));
      EXPECT_EQ(after, before + 1);
      EXPECT_TRUE(RecordsManager::shared().localRoot()->childWithFilename(c.filedAs));
    } else {
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_TRUE(fs::exists(outside.path() / "linked.m4a")) << "the link's target is untouched";
  // Only file locations can be imported; an http URL is refused.
  EXPECT_EQ(h->importRecord("http://example.org/a.m4a"), R::Unsupported);
}

TEST_F(HomeTest, AFailedImportLeavesTheImportEntryForTheNextAttempt) {
  auto h = home();
  const fs::path import = Helper::shared().importURL();
  testsupport::writeFile(import / "take.m4a", "m4a");
  // The device folder has gone from the disk: neither a move nor a copy can file the take.
  fs::rename(docs(), docs().string() + ".away");
  // The failed attempt leaves the import entry where it was and adds no child.
  EXPECT_EQ(h->importRecord("file://" + (import / "take.m4a").string()), GroupViewController::ImportResult::Failed);
  EXPECT_TRUE(fs::exists(import / "take.m4a"));
  EXPECT_FALSE(RecordsManager::shared().localRoot()->childWithFilename("take.m4a"));

  fs::rename(docs().string() + ".away", docs());
  EXPECT_EQ(h->importRecord("file://" + (import / "take.m4a").string()), GroupViewController::ImportResult::Imported);
  EXPECT_FALSE(fs::exists(import / "take.m4a"));
  // The name the failed attempt asked for stays reserved for a while, so the take may carry a number.
  auto children = RecordsManager::shared().localRoot()->children();
  ASSERT_EQ(children.size(), 1u);
  // rfind with position 0 only matches at the start of the name, so this checks that the filed
  // name begins with "take".
  EXPECT_EQ(children[0]->filename().rfind("take", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(docs() / children[0]->filename()));
}

TEST_F(HomeTest, AnImportIsFiledIntoTheScreenOnTopAndShownUnselected) {
  auto h = home();
  fs::create_directories(docs() / "Sub");
  auto sub = RecordsManager::shared().localRoot()->insertChild("Sub");
  auto screen = std::make_shared<FolderScreen>(sub);
  push(screen);
  testsupport::TempDir outside;
  testsupport::writeFile(outside.path() / "a.wav", "wav");
  // The import goes into Sub, the folder of the accepting screen on top, and not into the device
  // folder.
  EXPECT_EQ(h->importRecord("file://" + (outside.path() / "a.wav").string()), GroupViewController::ImportResult::Imported);
  EXPECT_TRUE(fs::exists(docs() / "Sub" / "a.wav"));
  ASSERT_EQ(screen->inserted.size(), 1u);
  EXPECT_EQ(screen->inserted[0].item, sub->childWithFilename("a.wav"));
  // An import is passed on unselected even though this table is not editing, unlike an insertion
  // made through insertItem.
  EXPECT_FALSE(screen->inserted[0].selected);
}

TEST_F(HomeTest, SettingsButtonAndTrashImage) {
  auto h = home();
  auto button = h->settingsButtonItem();
  EXPECT_EQ(h->navigationItem()->leftBarButtonItems(), std::vector<std::shared_ptr<UIBarButtonItem>>{button});
  push(SettingsViewController::create());
  // Hiding the settings disables the button and removes its image. Draining the run loop then pops
  // the pushed settings list, so only one controller is left.
  h->setSettingHidden(true);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(button->image());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(ControllerFactory::mainViewController()->viewControllers().size(), 1u) << "the settings list is popped";
  h->setSettingHidden(false);
  EXPECT_TRUE(button->isEnabled());
  ASSERT_TRUE(button->image());
  EXPECT_EQ(button->image()->name(), "settings");

  // The trash is the last segment; its image shows whether the trash is empty.
  const NSInteger last = h->segmentedControl()->numberOfSegments() - 1;
  h->updateTrashEmptyIfNeeded(false);
  EXPECT_EQ(h->segmentedControl()->imageForSegmentAtIndex(last)->name(), "trash");
  h->updateTrashEmptyIfNeeded(true);
  EXPECT_EQ(h->segmentedControl()->imageForSegmentAtIndex(last)->name(), "trash_empty");
}

TEST_F(HomeTest, APlainContentScreenHandsItsTitleAndButtonsToTheHome) {
  auto h = home();
  auto screen = std::make_shared<ContentViewController>();
  auto item = UIBarButtonItem::itemWithTitle("Edit", UIBarButtonItemStyle::Plain);
  screen->setRightBarButtonItems({item});
  screen->setTitle("Calendar");
  // Once added as a child, the content screen's title and right items show on the home, and its
  // later title changes follow.
  h->addChildViewController(screen);
  EXPECT_EQ(h->title(), "Calendar");
  EXPECT_EQ(h->navigationItem()->rightBarButtonItems(), std::vector<std::shared_ptr<UIBarButtonItem>>{item});
  screen->setTitle("May");
  EXPECT_EQ(h->title(), "May");
  // The screen is detached before a second one is tried without a parent.
  screen->willMoveToParentViewController(nullptr);
  screen->removeFromParentViewController();

  auto alone = std::make_shared<ContentViewController>();
  alone->setRightBarButtonItems({item});
  // Without a parent, the items stay on the screen's own navigation item. By default it files into
  // the local root and accepts neither insertions nor recordings.
  EXPECT_EQ(alone->navigationItem()->rightBarButtonItems(), std::vector<std::shared_ptr<UIBarButtonItem>>{item});
  EXPECT_EQ(alone->parentItem(), RecordsManager::shared().localRoot());
  EXPECT_FALSE(alone->canInsert());
  EXPECT_FALSE(alone->canRecording());
}

TEST_F(HomeTest, TheMainContainerReachesEveryContentScreen) {
  auto h = home();
  auto main = ControllerFactory::mainViewController();
  auto root = RecordsManager::shared().localRoot();
  auto recording = std::make_shared<FolderScreen>(root, true);
  auto other = std::make_shared<FolderScreen>(root, false);
  push(recording);
  push(other);
  // updatePlayingStatus reaches each pushed content screen exactly once.
  main->updatePlayingStatus();
  EXPECT_EQ(recording->refreshes, 1);
  EXPECT_EQ(other->refreshes, 1);

  // A screen shown by the main navigation shows the recording panel exactly when it takes recordings.
  auto panel = ControllerFactory::recordViewController();
  // The recording panel is hidden for the refusing screen and shown again for the accepting one;
  // the run loop is drained after each call so that the change has been applied.
  main->didShowViewController(*main->mainNavigationController(), other, false);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(panel->view()->isHidden());
  main->didShowViewController(*main->mainNavigationController(), recording, false);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(panel->view()->isHidden());
}

TEST_F(HomeTest, AFailedImportIntoTheCloudFolderLeavesNoIgnoreMarkBehind) {
  testsupport::TempDir container;
  fs::create_directories(container.path() / "Documents" / "Talks");
  // With a cloud folder, index 1 becomes the cloud segment.
  setenv("MURMELIO_CLOUD_DIR", container.path().c_str(), 1);
  auto h = home();
  h->segmentedControl()->setSelectedSegmentIndex(1);
  h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  ASSERT_EQ(h->segmentAtIndex(1), GroupViewController::Segment::Cloud);
  // Into the cloud folder's sub-folder, which is where an import is filed now.
  auto talks = RecordsManager::shared().cloudRoot()->childWithFilename("Talks");
  ASSERT_TRUE(talks);
  // A list of the Talks sub-folder is pushed so that it becomes the place imports are filed.
  auto sub = RecordsViewController::create();
  sub->setParentItem(talks);
  push(sub);
  ASSERT_EQ(h->parentItem(), talks);
  const fs::path folder = talks->fullPath();
  const fs::path import = Helper::shared().importURL();
  testsupport::writeFile(import / "take.m4a", "m4a");
  // A file stands where the sub-folder was: the take cannot be filed.
  fs::remove(folder);
  testsupport::writeFile(folder, "not a folder");
  EXPECT_EQ(h->importRecord("file://" + (import / "take.m4a").string()), GroupViewController::ImportResult::Failed);
  // The folder is restored empty before the cloud report is checked.
  fs::remove(folder);
  fs::create_directories(folder);
  // A file the sync client puts at that path later is reported, not taken for the app's own.
  EXPECT_EQ(RecordsManager::shared().keysWithMetadataItems({(folder / "take.m4a").string()}, true),
            (std::vector<std::string>{RecordsManager::cloudName() + "/Talks/take.m4a"}));
  // Cleared so that later tests start without a cloud folder.
  unsetenv("MURMELIO_CLOUD_DIR");
}

// The screen a segment embeds titles the home, also the ones that set their title while they
// move into it (the trash).
TEST_F(HomeTest, EachSegmentsScreenTitlesTheHome) {
  auto h = home();
  // Each segment paired with the title it should give the home; the device segment takes the local
  // root's display name.
  const std::vector<std::pair<GroupViewController::Segment, std::string>> cases = {
      {GroupViewController::Segment::Trash, NSLocalizedString("Trash")},
      {GroupViewController::Segment::Moments, NSLocalizedString("Moments")},
      {GroupViewController::Segment::Calendar, NSLocalizedString("Calendar")},
      {GroupViewController::Segment::Device, RecordsManager::shared().localRoot()->displayFilename()},
  };
  for (const auto& [segment, title] : cases) {
    SCOPED_TRACE(title);
    NSInteger index = 0;
    while (h->segmentAtIndex(index) && *h->segmentAtIndex(index) != segment) ++index;
    // segmentAtIndex is empty past the last segment, so the search stops there and this assert
    // fails when the segment is missing.
    ASSERT_TRUE(h->segmentAtIndex(index));
    h->segmentedControl()->setSelectedSegmentIndex(index);
    h->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    // The run loop is drained because some screens set their title only while they move into the
    // home.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(title, h->title());
  }
}
