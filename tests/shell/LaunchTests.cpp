// The launch order, the early events held until the root is entered, the import of the Import
// folder, the quick actions and the lock over the running application.
#include <filesystem>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "browser/ContentTableViewController.h"
#include "browser/GroupViewController.h"
#include "screens/RecordViewController.h"
#include "shell/RootViewController.h"
#include "shell/ThemeViewController.h"
#include "shell/WatchAdapter.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::runMainUntil;

namespace {
std::shared_ptr<UIAlertController> promptAlert() {
  return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
}

// Types the passcode into the prompt that shows and chooses OK.
void unlock(const std::string& passcode) {
  runMainUntil([] { return promptAlert() != nullptr; });
  auto alert = promptAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->textFields().size(), 1u);
  ASSERT_TRUE(UITestDriver::typeText(alert->textFields()[0], passcode));
  ASSERT_TRUE(alert->chooseActionWithTitle("OK"));
  RunLoop::main().runUntilIdle();
}

int presentedCount() {
  int n = 0;
  auto top = AppDelegate::shared()->window()->rootViewController();
  while (top && top->presentedViewController()) {
    top = top->presentedViewController();
    ++n;
  }
  return n;
}
}  // namespace

TEST_F(ShellTest, WithoutPasscodeTheRootReplacesTheLaunchScreenWhenLoadingEnds) {
  auto d = launch(false);
  RunLoop::main().runUntilIdle();
  auto launchScreen = std::dynamic_pointer_cast<LaunchViewController>(d->window()->rootViewController());
  ASSERT_TRUE(launchScreen) << "the launch screen shows while the library loads";
  EXPECT_TRUE(launchScreen->loadingView()->isAnimating());
  EXPECT_TRUE(launchScreen->authorizeButton()->isHidden());
  EXPECT_FALSE(d->didLoad());
  EXPECT_FALSE(WatchAdapter::shared()->isActivated());

  openGate();
  runMainUntil([d] { return d->didLoad(); });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(d->window()->rootViewController(), std::static_pointer_cast<UIViewController>(ControllerFactory::rootViewController()));
  EXPECT_TRUE(WatchAdapter::shared()->isActivated());
  // The theme chooser comes once over the root until it is answered.
  EXPECT_TRUE(std::dynamic_pointer_cast<ThemeViewController>(ControllerFactory::presentedViewController()));
  EXPECT_EQ(presentedCount(), 1);
  EXPECT_EQ(d->loadsStarted(), 1);
}

TEST_F(ShellTest, EarlyEventsWaitForTheRootAndRunOnce) {
  const fs::path import = Helper::shared().importURL();
  fs::create_directories(import);
  testsupport::writeFile(import / "dropped.m4a", "m4a");
  const fs::path opened = testsupport::home() / "outside" / "opened.wav";
  testsupport::writeFile(opened, testsupport::silentWav(8000, 80));

  auto d = launch(false);  // becoming active starts the Import wait
  auto& app = UIApplication::shared();
  EXPECT_TRUE(app.deliverOpenURL("file://" + opened.string())) << "answered at once";
  d->continueUserActivity(std::string("some-key"));
  RunLoop::main().runUntilIdle();
  // Nothing is handled while the library loads.
  EXPECT_TRUE(fs::exists(import / "dropped.m4a"));
  EXPECT_TRUE(fs::exists(opened));

  openGate();
  auto group = ControllerFactory::groupViewController();
  auto root = RecordsManager::shared().localRoot();
  auto onMoments = [&] {
    return group->segmentAtIndex(group->segmentedControl()->selectedSegmentIndex()) ==
           GroupViewController::Segment::Moments;
  };
  runMainUntil([&] { return root->children().size() == 2 && onMoments(); });
  const fs::path docs = RecordsManager::shared().documentRoot();
  EXPECT_TRUE(fs::exists(docs / "dropped.m4a"));
  EXPECT_TRUE(fs::exists(docs / "opened.wav"));
  EXPECT_FALSE(fs::exists(import / "dropped.m4a")) << "the Import folder's entry is moved";
  EXPECT_TRUE(fs::exists(opened)) << "a file opened from elsewhere is copied: its owner keeps it";

  // Each event acts once: nothing more arrives later.
  RunLoop::main().advance(1);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(root->children().size(), 2u);
}

TEST_F(ShellTest, AnEarlyQuickActionWaitsForTheRoot) {
  auto d = launch(false);
  UIApplication::shared().deliverShortcutItem({"record", "Record", "", nullptr, {}});
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(ControllerFactory::recordViewController()->hasRecorder());
  openGate();
  runMainUntil([] { return ControllerFactory::recordViewController()->isRecording(); });
  EXPECT_TRUE(d->didLoad());
}

TEST_F(ShellTest, TheImportFolderLosesOnlyWhatWasImportedOrRefused) {
  auto d = launchToRoot();
  const fs::path import = Helper::shared().importURL();
  struct Entry {
    const char* name;
    bool directory;
    bool imported;
  };
  const Entry entries[] = {
      {"take.m4a", false, true},
      {"TAKE2.WAV", false, true},
      {"notes.txt", false, false},
      {"folder", true, false},
      {"noextension", false, false},
  };
  for (const auto& e : entries) {
    if (e.directory)
      fs::create_directories(import / e.name / "inner.m4a");
    else
      testsupport::writeFile(import / e.name, "data");
  }
  d->importRecords();
  const fs::path docs = RecordsManager::shared().documentRoot();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_FALSE(fs::exists(import / e.name)) << "imported or refused: gone from the Import folder";
    EXPECT_EQ(fs::exists(docs / e.name), e.imported);
  }
  EXPECT_EQ(RecordsManager::shared().localRoot()->children().size(), 2u);
}

TEST_F(ShellTest, DrainingTheImportFolderRemovesOnlyStaleImportCopies) {
  auto d = launchToRoot();
  const fs::path group = fs::path(Helper::shared().importURL()).parent_path();
  const auto old = fs::file_time_type::clock::now() - AppDelegate::kStaleImportCopyAge - std::chrono::minutes(1);
  struct Entry {
    const char* name;
    bool directory;
    bool aged;
    bool removed;
  };
  const Entry entries[] = {
      {".import-Ab3xYz", false, true, true},    // left by a killed plug-in
      {".import-Q1w2e3", false, false, false},  // a copy still being written
      {".import-folder", true, true, false},    // not a file the plug-in writes
      {".import-toolongname", false, true, false},
      {"keep.m4a", false, true, false},
  };
  for (const auto& e : entries) {
    if (e.directory)
      fs::create_directories(group / e.name);
    else
      testsupport::writeFile(group / e.name, "partial");
    if (e.aged) fs::last_write_time(group / e.name, old);
  }
  fs::last_write_time(Helper::shared().importURL(), old);
  d->importRecords();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(group / e.name), !e.removed);
  }
  EXPECT_TRUE(fs::is_directory(Helper::shared().importURL())) << "the Import folder itself stays";
}

TEST_F(ShellTest, ResultsFiledByEditJobsShowUpInTheLibraryHome) {
  auto d = launchToRoot();
  auto parent = RecordsManager::shared().localRoot();
  ASSERT_TRUE(parent);
  testsupport::writeFile(fs::path(parent->fullPath()) / "Memo.wav", testsupport::silentWav(8000, 800));
  auto memo = parent->insertChild("Memo.wav");
  ASSERT_TRUE(memo);
  auto adapter = EditorAdapter::shared();
  adapter->executeWithEditor(Editor::createInstanceWithFormat("WAV"), EditorJobTypeConvert, {memo});
  runMainUntil([&] { return adapter->isRunning(); });
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    RunLoop::main().advance(0.1);
  }
  ASSERT_FALSE(adapter->isRunning());
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  // The result shows in the list on screen (the library home's device folder), not only on disk.
  auto list = std::dynamic_pointer_cast<ContentTableViewController>(ControllerFactory::groupViewController()->contentViewController());
  ASSERT_TRUE(list);
  const auto& shown = list->recordsSearchRef();
  auto result = std::find_if(shown.begin(), shown.end(), [](const RecordItem::Ptr& i) { return i->filename() == "Memo 1.wav"; });
  ASSERT_NE(result, shown.end());
  EXPECT_EQ((*result)->parent(), parent);
}

TEST_F(ShellTest, NotificationsWithoutSoundSendTheUserToTheSettings) {
  auto d = launchToRoot();
  auto& app = UIApplication::shared();
  const struct {
    uint64_t types;
    bool opensSettings;
  } cases[] = {{7, false}, {UIUserNotificationTypeSound, false}, {5, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.types);
    const size_t before = app.openedURLs().size();
    app.registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes(c.types));
    RunLoop::main().runUntilIdle();
    const std::vector<std::string> opened(app.openedURLs().begin() + before, app.openedURLs().end());
    EXPECT_EQ(opened, c.opensSettings ? std::vector<std::string>{UIApplicationOpenSettingsURLString}
                                      : std::vector<std::string>{});
  }
}

TEST_F(ShellTest, QuickActionsDriveTheRecordingPanel) {
  auto d = launchToRoot();
  auto panel = ControllerFactory::recordViewController();
  struct Step {
    const char* type;
    bool hasRecorder;
    bool recording;
  };
  const Step steps[] = {
      {"stop-record", false, false},   // without a recording: nothing
      {"pause-record", false, false},  // nothing to pause
      {"record", true, true},
      {"unknown", true, true},  // ignored
      {"pause-record", true, false},
      {"pause-play", true, false},  // the player only
      {"record", true, true},       // resumes
      {"stop-record", false, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.type);
    d->performActionForType(s.type);
    RunLoop::main().runUntilIdle();  // the record step runs from the main queue
    EXPECT_EQ(panel->hasRecorder(), s.hasRecorder);
    EXPECT_EQ(panel->isRecording(), s.recording);
  }
}

TEST_F(ShellTest, WithAPasscodeTheRootComesOnlyAfterUnlockingWhicheverEndsFirst) {
  for (bool unlockFirst : {false, true}) {
    SCOPED_TRACE(unlockFirst ? "unlocked before loading ended" : "unlocked after loading ended");
    TearDown();
    SetUp();
    Settings::shared().setPassword("2468");
    auto d = launch(false);
    RunLoop::main().runUntilIdle();
    auto launchScreen = std::dynamic_pointer_cast<LaunchViewController>(d->window()->rootViewController());
    ASSERT_TRUE(launchScreen);
    // Becoming active starts the prompt while the library still loads.
    ASSERT_TRUE(promptAlert());
    EXPECT_FALSE(launchScreen->authorizeButton()->isHidden());
    if (unlockFirst) {
      unlock("2468");
      EXPECT_FALSE(d->didLoad()) << "not before loading ends";
      EXPECT_EQ(d->window()->rootViewController(), std::static_pointer_cast<UIViewController>(launchScreen));
      openGate();
    } else {
      openGate();
      runMainUntil([&] { return d->isLoaded() && !launchScreen->passwordButton()->isHidden(); });
      EXPECT_FALSE(launchScreen->loadingView()->isAnimating()) << "the lock image replaces the spinner";
      EXPECT_FALSE(d->didLoad());
      EXPECT_EQ(presentedCount(), 1) << "one prompt, although loading asked for it again";
      unlock("2468");
    }
    runMainUntil([d] { return d->didLoad(); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(d->window()->rootViewController(),
              std::static_pointer_cast<UIViewController>(ControllerFactory::rootViewController()));
    EXPECT_EQ(presentedCount(), 1) << "the root was entered once: one theme chooser";
  }
}

TEST_F(ShellTest, TheLockCoversTheBackgroundAndHoldsOpenedFilesUntilUnlocked) {
  Settings::shared().setPassword("2468");
  Settings::shared().setThemeDidPrompt(true);
  auto d = launch(true);
  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  ControllerFactory::presentViewController(std::make_shared<UIViewController>(), false);  // a settings screen
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(presentedCount(), 1);

  auto& app = UIApplication::shared();
  app.enterBackground();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(d->didLoad());
  auto lock = std::dynamic_pointer_cast<LaunchViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->passwordButton()->isHidden());
  EXPECT_FALSE(lock->loadingView()->isAnimating());
  app.enterBackground();  // already locked: nothing more
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(presentedCount(), 2);

  const fs::path opened = testsupport::home() / "outside" / "late.m4a";
  testsupport::writeFile(opened, "m4a");
  EXPECT_TRUE(app.deliverOpenURL("file://" + opened.string()));
  app.enterForeground();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(fs::exists(opened)) << "held while locked";

  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  const fs::path filed = fs::path(RecordsManager::shared().documentRoot()) / "late.m4a";
  runMainUntil([&] { return fs::exists(filed); });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(presentedCount(), 0) << "the lock and everything under it are dismissed";
  EXPECT_TRUE(fs::exists(opened)) << "copied: a file opened from elsewhere stays with its owner";
}

TEST_F(ShellTest, WithoutPasscodeTheBackgroundChangesNothing) {
  auto d = launchToRoot();
  UIApplication::shared().enterBackground();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(d->didLoad());
  EXPECT_FALSE(std::dynamic_pointer_cast<LaunchViewController>(ControllerFactory::presentedViewController()));
}

TEST_F(ShellTest, TerminationStopsTheRecording) {
  auto d = launchToRoot();
  ControllerFactory::recordViewController()->startRecord();
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(ControllerFactory::recordViewController()->isRecording());
  UIApplication::shared().terminate();
  EXPECT_FALSE(ControllerFactory::recordViewController()->hasRecorder());
}

TEST_F(ShellTest, TheSearchIndexIsKeptAcrossLaunchesAndOnlyChangesAreWritten) {
  const fs::path documents = RecordsManager::shared().documentRoot();
  testsupport::writeFile(documents / "Kept take.wav", testsupport::silentWav(8000, 800));
  testsupport::writeFile(documents / "Gone take.wav", testsupport::silentWav(8000, 800));
  auto& index = CSSearchableIndex::defaultSearchableIndex();
  launchToRoot();
  index.waitUntilIdle();
  auto kept = index.search("Kept");
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(index.search("Gone").size(), 1u);
  // A keyword the library never writes, under the entry's own change key: a launch that writes
  // the unchanged entry again (or starts from an empty index) loses it.
  kept[0].attributeSet.keywords.push_back("firstlaunchmark");
  index.indexSearchableItems({kept[0]});
  ASSERT_EQ(index.search("firstlaunchmark").size(), 1u);

  // The second launch, after one take was removed while the application was not running.
  delegate_->shutdown();
  RunLoop::main().runUntilIdle();
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  RecordsManager::shared().resetForTesting();
  fs::remove(documents / "Gone take.wav");
  launchToRoot();
  index.waitUntilIdle();
  const auto found = index.search("firstlaunchmark");
  ASSERT_EQ(found.size(), 1u) << "the unchanged entry was kept as it was";
  EXPECT_EQ(found[0].uniqueIdentifier, kept[0].uniqueIdentifier);
  EXPECT_EQ(index.search("Kept").size(), 1u);
  EXPECT_TRUE(index.search("Gone").empty()) << "the removed take left the index";
  EXPECT_EQ(index.allIdentifiers().size(), 1u);
}
