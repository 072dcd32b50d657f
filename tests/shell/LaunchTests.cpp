// The launch order, the early events held until the root is entered, the import of the Import
// folder, the quick actions and the lock over the running application.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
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
// The alert presented through the controller factory, or null when nothing is presented or what is
// presented is not an alert.
std::shared_ptr<UIAlertController> promptAlert() {
  return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
}

// Types the passcode into the prompt that shows and chooses OK.
void unlock(const std::string& passcode) {
  // The prompt may not be up yet when unlock is called, so it is polled for first.
  runMainUntil([] { return promptAlert() != nullptr; });
  auto alert = promptAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->textFields().size(), 1u);
  ASSERT_TRUE(UITestDriver::typeText(alert->textFields()[0], passcode));
  // The passcode is checked on a thread of its own; OK comes on when it matched.
  runMainUntil([&] { return alert->actionWithTitle("OK")->isEnabled(); });
  ASSERT_TRUE(alert->chooseActionWithTitle("OK"));
  // Running to idle lets whatever OK starts finish before the caller checks the result.
  RunLoop::main().runUntilIdle();
}

// Every screen shown, from the window's root up through what is presented, also by children.
std::vector<std::shared_ptr<UIViewController>> shownChain() {
  // Depth first: a controller's own presentation wins; otherwise the first child that leads to a
  // presentation is followed, so a prompt presented from inside a container is still found.
  std::function<std::shared_ptr<UIViewController>(const std::shared_ptr<UIViewController>&)> presentedFrom =
      [&](const std::shared_ptr<UIViewController>& c) -> std::shared_ptr<UIViewController> {
    if (auto p = c->presentedViewController()) return p;
    for (const auto& child : c->childViewControllers())
      if (auto p = presentedFrom(child)) return p;
    return nullptr;
  };
  std::vector<std::shared_ptr<UIViewController>> chain;
  // The chain starts at the window's root and ends at the topmost presented screen, so its back is
  // what is on top.
  for (auto c = AppDelegate::shared()->window()->rootViewController(); c; c = presentedFrom(c)) chain.push_back(c);
  return chain;
}

template <class T>
int shownCount() {
  int n = 0;
  // Matches by dynamic type, so subclasses of T count as well.
  for (const auto& c : shownChain()) n += std::dynamic_pointer_cast<T>(c) != nullptr;
  return n;
}

// One lock, one prompt, the prompt on top and answerable, the lock's tap area usable.
void expectOneAnswerablePrompt() {
  EXPECT_EQ(shownCount<LaunchViewController>(), 1);
  EXPECT_EQ(shownCount<UIAlertController>(), 1);
  // Authorize's own prompt must be the one on top: a second prompt fails the count above, and a
  // stale one fails this identity check.
  auto prompt = Authorize::shared()->inputAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(shownChain().back(), std::static_pointer_cast<UIViewController>(prompt)) << "the prompt is on top";
  EXPECT_TRUE(Authorize::shared()->isAnswerable());
  auto lock = ControllerFactory::lockViewController();
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->authorizeButton()->isHidden());
  EXPECT_TRUE(lock->authorizeButton()->isUserInteractionEnabled());
}

// Unlike shownChain this follows only presentedViewController from the root and ignores children;
// it returns how many screens are stacked over the root, 0 when none is.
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
  // Until openGate the load stays unfinished: the launch screen is the root, spinning, with no
  // authorize button, and the watch adapter is not active.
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
  // Once loading ends, the factory's root controller replaces the launch screen and only then is
  // the watch adapter activated.
  EXPECT_EQ(d->window()->rootViewController(), std::static_pointer_cast<UIViewController>(ControllerFactory::rootViewController()));
  EXPECT_TRUE(WatchAdapter::shared()->isActivated());
  // The theme chooser comes once over the root until it is answered.
  EXPECT_TRUE(std::dynamic_pointer_cast<ThemeViewController>(ControllerFactory::presentedViewController()));
  EXPECT_EQ(presentedCount(), 1);
  // Exactly one library load for one launch.
  EXPECT_EQ(d->loadsStarted(), 1);
}

TEST_F(ShellTest, EarlyEventsWaitForTheRootAndRunOnce) {
  // A file dropped into the Import folder and an outside file opened by address before loading
  // ends must both wait for the root and then be handled exactly once.
  const fs::path import = Helper::shared().importURL();
  fs::create_directories(import);
  testsupport::writeFile(import / "dropped.m4a", "m4a");
  const fs::path opened = testsupport::home() / "outside" / "opened.wav";
  testsupport::writeFile(opened, testsupport::silentWav(8000, 80));

  auto d = launch(false);  // becoming active starts the Import wait
  auto& app = UIApplication::shared();
  // deliverOpenURL answers true at once although the file is handled only after loading.
  EXPECT_TRUE(app.deliverOpenURL("file://" + opened.string())) << "answered at once";
  // A user activity also arrives early; its effect shows later as the group screen on its Moments
  // segment.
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
  // Two children, the dropped take and the opened one, with the Moments segment selected: all
  // three early events have been handled.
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

// Of the five entries only the two audio files are imported, one of them with an upper-case
// extension; a text file, a directory and a name without extension are refused, and all five leave
// the Import folder.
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
  // importRecords runs to its end before returning: the checks follow without any wait.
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
  // A minute older than kStaleImportCopyAge, so the age check cannot fall on its boundary.
  const auto old = fs::file_time_type::clock::now() - AppDelegate::kStaleImportCopyAge - std::chrono::minutes(1);
  struct Entry {
    const char* name;
    bool directory;
    bool aged;
    bool removed;
  };
  // Only the first entry is removed: an aged regular file named .import- plus a six-character
  // suffix. A young copy, a directory, a longer suffix and an ordinary name all stay.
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
  // The Import folder itself is aged too, so the last check shows that age alone does not remove
  // it.
  fs::last_write_time(Helper::shared().importURL(), old);
  d->importRecords();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(group / e.name), !e.removed);
  }
  EXPECT_TRUE(fs::is_directory(Helper::shared().importURL())) << "the Import folder itself stays";
}

// A convert job run on a new take must file its result, "Memo 1.wav", beside its source and into
// the list on screen.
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
  // Up to 3000 rounds, each running the main loop up to 0.01 s and advancing the clock 0.1 s,
  // about 300 s of clock time in all, so a job that never ends fails the assertion below instead
  // of hanging the test.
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
  // Found by file name in the list's records, and its parent must be the library root.
  auto result = std::find_if(shown.begin(), shown.end(), [](const RecordItem::Ptr& i) { return i->filename() == "Memo 1.wav"; });
  ASSERT_NE(result, shown.end());
  EXPECT_EQ((*result)->parent(), parent);
}

TEST_F(ShellTest, NotificationsWithoutSoundOpenTheSoundSettingsOrSayWhy) {
  // The desktop's settings program is a script that notes how it was started.
  const fs::path program = testsupport::home() / "settings", noted = testsupport::home() / "started";
  // The script appends its first argument, one line per start, to the noted file.
  testsupport::writeFile(program, "#!/bin/sh\necho \"$1\" >> '" + noted.string() + "'\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  setenv("MURMELIO_SETTINGS_OPENER", program.c_str(), 1);
  // With the theme prompt marked done no theme chooser is presented, so the presented count at the
  // end sees only the alert.
  Settings::shared().setThemeDidPrompt(true);
  auto d = launchToRoot();
  auto& app = UIApplication::shared();
  // True when registering the settings opened an address, found by comparing the count of opened
  // URLs before and after.
  auto ask = [&app](uint64_t types) {
    const size_t before = app.openedURLs().size();
    app.registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes(types));
    RunLoop::main().runUntilIdle();
    return app.openedURLs().size() > before;
  };
  // Neither of these two masks opens anything, and the script never runs.
  for (uint64_t types : {uint64_t(7), uint64_t(UIUserNotificationTypeSound)}) EXPECT_FALSE(ask(types)) << types;
  EXPECT_FALSE(fs::exists(noted));

  // This mask opens the settings, and the script records which page it was asked for.
  EXPECT_TRUE(ask(5));
  // The script's file exists as soon as its shell opens it, before its line is written.
  runMainUntil([&] { return fs::exists(noted) && testsupport::readFile(noted).find('\n') != std::string::npos; });
  EXPECT_EQ(testsupport::readFile(noted), "sound\n") << "the settings program opened at its sound page";

  // With the opener set to "none" ask still reports an opened address, but the settings cannot be
  // shown, and the NoPermission alert says so.
  setenv("MURMELIO_SETTINGS_OPENER", "none", 1);  // nothing can be opened
  EXPECT_TRUE(ask(0));
  runMainUntil([] { return promptAlert() != nullptr; });
  auto alert = promptAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), NSLocalizedString("NoPermission"));
  EXPECT_EQ(presentedCount(), 1) << "one alert, for the settings that could not be opened only";
}

// The quick actions run in order against one panel and each step's state rests on the steps before
// it: pause needs a recording, and record after pause resumes.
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
  // Both orders are covered, unlocking before loading ends and after it; TearDown and SetUp give
  // each round a fresh fixture.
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
      // Unlocking first must not enter the root: the launch screen stays the root until loading
      // ends.
      unlock("2468");
      EXPECT_FALSE(d->didLoad()) << "not before loading ends";
      EXPECT_EQ(d->window()->rootViewController(), std::static_pointer_cast<UIViewController>(launchScreen));
      openGate();
    } else {
      openGate();
      // Loaded but still locked: the launch screen switches to its lock look, with the password
      // button shown and the spinner stopped, and the root is not entered.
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
    // Entering the root twice would present a second theme chooser, so one presented screen shows
    // it was entered once.
    EXPECT_EQ(presentedCount(), 1) << "the root was entered once: one theme chooser";
  }
}

// The window starts the library load itself, once the launch screen is drawn. Until then the
// launch screen stays and nothing is loaded (with a passcode the prompt comes at becoming active,
// as always); started late, the load ends the launch in the same order.
TEST_F(ShellTest, ALoadTheWindowStartsAfterTheLaunchEndsItInTheSameOrder) {
  for (bool passcode : {false, true}) {
    SCOPED_TRACE(passcode ? "with a passcode" : "without a passcode");
    TearDown();
    SetUp();
    if (passcode) Settings::shared().setPassword("2468");
    // A fresh delegate told to wait for startLoader, so the load begins only when the test calls
    // it.
    delegate_ = std::make_shared<AppDelegate>();
    auto d = delegate_;
    d->setLoadWaitsForStart(true);
    UIApplication::shared().setDelegate(d);
    UIApplication::shared().launch();
    RunLoop::main().runUntilIdle();
    auto launchScreen = std::dynamic_pointer_cast<LaunchViewController>(d->window()->rootViewController());
    ASSERT_TRUE(launchScreen);
    EXPECT_EQ(d->loadsStarted(), 0);
    // The prompt depends only on the passcode, not on whether loading has started.
    EXPECT_EQ(promptAlert() != nullptr, passcode);
    d->startLoader();
    if (passcode) unlock("2468");
    runMainUntil([d] { return d->didLoad(); });
    RunLoop::main().runUntilIdle();
    // One load, whether or not the prompt was answered first.
    EXPECT_EQ(d->loadsStarted(), 1);
    EXPECT_EQ(d->window()->rootViewController(),
              std::static_pointer_cast<UIViewController>(ControllerFactory::rootViewController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ThemeViewController>(ControllerFactory::presentedViewController()))
        << "the first start's theme chooser over the root";
    EXPECT_EQ(presentedCount(), 1);
  }
}

TEST_F(ShellTest, TheLockCoversTheBackgroundAndHoldsOpenedFilesUntilUnlocked) {
  Settings::shared().setPassword("2468");
  Settings::shared().setThemeDidPrompt(true);
  auto d = launch(true);
  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  // The modal screen shows that locking covers whatever is presented when the application goes to
  // the background.
  ControllerFactory::presentViewController(std::make_shared<UIViewController>(), false);  // a settings screen
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(presentedCount(), 1);

  auto& app = UIApplication::shared();
  app.enterBackground();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(d->didLoad());
  // Going to the background leaves the root and presents the lock over the modal screen, password
  // button shown, spinner stopped.
  auto lock = std::dynamic_pointer_cast<LaunchViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->passwordButton()->isHidden());
  EXPECT_FALSE(lock->loadingView()->isAnimating());
  // Backgrounding again while locked must not stack a second lock: two presented, the screen and
  // the lock.
  app.enterBackground();  // already locked: nothing more
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(presentedCount(), 2);

  const fs::path opened = testsupport::home() / "outside" / "late.m4a";
  testsupport::writeFile(opened, "m4a");
  // Accepted while locked, but not imported until the unlock.
  EXPECT_TRUE(app.deliverOpenURL("file://" + opened.string()));
  app.enterForeground();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(fs::exists(opened)) << "held while locked";

  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  const fs::path filed = fs::path(RecordsManager::shared().documentRoot()) / "late.m4a";
  runMainUntil([&] { return fs::exists(filed); });
  RunLoop::main().runUntilIdle();
  // After the unlock the held file is imported and nothing stays presented over the root.
  EXPECT_EQ(presentedCount(), 0) << "the lock and everything under it are dismissed";
  EXPECT_TRUE(fs::exists(opened)) << "copied: a file opened from elsewhere stays with its owner";
}

TEST_F(ShellTest, MinimisingAndRestoringInAnyOrderLeaveOneAnswerablePrompt) {
  // B: minimised (to the background), F: restored, R: focus lost, A: focus back.
  const struct {
    bool running;  // over the running application (else at a cold start, while loading)
    // The steps run left to right, one letter per call.
    const char* steps;
  } cases[] = {{false, "BF"}, {false, "BFBF"}, {false, "RABF"}, {false, "BFRA"}, {false, "RBFA"},
               {true, "BF"},  {true, "BFBF"},  {true, "BFBFBF"}, {true, "RABF"}, {true, "BFRA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running ? "running " : "cold ") + c.steps);
    // Each case starts from a fresh fixture with a passcode. A running case unlocks, loads, opens
    // a modal screen and goes to the background and back to be locked again; a cold case stays in
    // loading with the prompt that becoming active raised.
    TearDown();
    SetUp();
    Settings::shared().setPassword("2468");
    Settings::shared().setThemeDidPrompt(true);
    auto d = launch(false);
    auto& app = UIApplication::shared();
    if (c.running) {
      openGate();
      unlock("2468");
      runMainUntil([d] { return d->didLoad(); });
      ControllerFactory::presentViewController(std::make_shared<UIViewController>(), false);  // a modal screen
      RunLoop::main().runUntilIdle();
      app.enterBackground();
      RunLoop::main().runUntilIdle();
      app.enterForeground();
    }
    RunLoop::main().runUntilIdle();
    expectOneAnswerablePrompt();
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'B': app.enterBackground(); break;
        case 'F': app.enterForeground(); break;
        case 'R': app.resignActive(); break;
        case 'A': app.becomeActive(); break;
      }
      RunLoop::main().runUntilIdle();
      // After each step at most one lock shows; the full check for one answerable prompt follows
      // the last step.
      EXPECT_LE(shownCount<LaunchViewController>(), 1) << "after " << *step;
    }
    expectOneAnswerablePrompt();
    // A cold case is still loading, so the gate must open for the root to be entered after
    // unlocking.
    if (!c.running) openGate();
    unlock("2468");
    runMainUntil([d] { return d->didLoad(); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(shownCount<LaunchViewController>(), 0);
    // Only the root is left.
    EXPECT_EQ(shownChain().size(), 1u) << "the lock and everything under it are gone";
  }
}

TEST_F(ShellTest, ALostPromptComesBackWithTheNextActivationOrATapOnTheLock) {
  Settings::shared().setPassword("2468");
  Settings::shared().setThemeDidPrompt(true);
  auto d = launch(true);
  runMainUntil([] { return promptAlert() != nullptr; });
  // The prompt goes without an answer (dismissed by something else): the lock must still open.
  for (bool byTap : {false, true}) {
    SCOPED_TRACE(byTap ? "tap" : "activation");
    // The prompt is dismissed from outside, without an answer; Authorize must then report it is no
    // longer answerable.
    promptAlert()->dismissViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
    ASSERT_FALSE(Authorize::shared()->isAnswerable());
    if (byTap) {
      // Either a tap on the lock's authorize button or losing and regaining focus must bring back
      // exactly one answerable prompt.
      ASSERT_TRUE(UITestDriver::tap(ControllerFactory::lockViewController()->authorizeButton()));
    } else {
      UIApplication::shared().resignActive();
      UIApplication::shared().becomeActive();
    }
    RunLoop::main().runUntilIdle();
    expectOneAnswerablePrompt();
  }
  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
}

TEST_F(ShellTest, WhatIsPresentedWhileLockedWaitsForTheUnlockAndSurvivesTheUnwinding) {
  Settings::shared().setPassword("2468");
  Settings::shared().setThemeDidPrompt(true);
  auto d = launch(true);
  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  ControllerFactory::presentViewController(std::make_shared<UIViewController>(), false);  // a modal screen
  RunLoop::main().runUntilIdle();
  // Marking the theme prompt undone makes a theme chooser due when the root is next entered.
  Settings::shared().setThemeDidPrompt(false);  // the theme chooser is due at the next entry

  auto& app = UIApplication::shared();
  app.enterBackground();
  RunLoop::main().runUntilIdle();
  // While locked: a reminder (as the watch's action 7 shows it) and a plain presentation.
  const fs::path sound = testsupport::home() / "Wake.wav";
  testsupport::writeFile(sound, "RIFF");
  // A reminder with a sound and a message, arriving while locked.
  d->alertNotificationWith(sound.string(), "Wake up");
  auto screen = std::make_shared<UIViewController>();
  ControllerFactory::presentViewController(screen, false);
  RunLoop::main().runUntilIdle();
  // Both the reminder and the screen are held rather than shown, so the lock stays on top.
  EXPECT_TRUE(ControllerFactory::holdsPresentations());
  EXPECT_EQ(shownCount<UIAlertController>(), 0) << "nothing shows over the lock";
  EXPECT_EQ(shownChain().back(), std::static_pointer_cast<UIViewController>(ControllerFactory::lockViewController()));

  app.enterForeground();
  RunLoop::main().runUntilIdle();
  expectOneAnswerablePrompt();

  unlock("2468");
  runMainUntil([d] { return d->didLoad(); });
  RunLoop::main().runUntilIdle();
  auto chain = shownChain();
  EXPECT_EQ(shownCount<LaunchViewController>(), 0);
  // After unlocking, the held presentations show over the root in the order they arrived, and the
  // theme chooser comes last, on top.
  ASSERT_EQ(chain.size(), 4u) << "the root, the reminder, the screen and the theme chooser";
  auto reminder = std::dynamic_pointer_cast<UIAlertController>(chain[1]);
  ASSERT_TRUE(reminder);
  EXPECT_EQ(reminder->message(), "Wake up");
  EXPECT_EQ(chain[2], std::static_pointer_cast<UIViewController>(screen));
  EXPECT_TRUE(std::dynamic_pointer_cast<ThemeViewController>(chain[3])) << "the theme chooser is not unwound";
  EXPECT_FALSE(ControllerFactory::holdsPresentations());
}

// With no passcode, going to the background neither leaves the root nor presents a lock.
TEST_F(ShellTest, WithoutPasscodeTheBackgroundChangesNothing) {
  auto d = launchToRoot();
  UIApplication::shared().enterBackground();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(d->didLoad());
  EXPECT_FALSE(std::dynamic_pointer_cast<LaunchViewController>(ControllerFactory::presentedViewController()));
}

// Termination drops the recorder before terminate returns: no waiting follows.
TEST_F(ShellTest, TerminationStopsTheRecording) {
  auto d = launchToRoot();
  ControllerFactory::recordViewController()->startRecord();
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(ControllerFactory::recordViewController()->isRecording());
  UIApplication::shared().terminate();
  EXPECT_FALSE(ControllerFactory::recordViewController()->hasRecorder());
}

// Two takes are indexed at the first launch; between launches one is deleted from disk.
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
  // Only the kept take remains in the index.
  EXPECT_EQ(index.allIdentifiers().size(), 1u);
}
