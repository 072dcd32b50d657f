/*
 * Sets up and tears down the playback panel fixture around the shared player, and gives the tests
 * helpers over it. SetUp resets the player's repeat mode, random order, rate and sleep timer
 * before launching, so every test starts from the same player state, and only then gives the panel
 * the logging list. recording() writes into the device root that SetUp looked up, so it needs
 * SetUp to have run first. load(), runFor() and runJob() then drive that player and the editor on
 * the main run loop's clock, and TearDown leaves the player stopped for the next test.
 */
#include "tests/screens/PlayPanelFixture.h"

#include <algorithm>
#include <filesystem>

#include "audio/EditorAdapter.h"
#include "audio/ID3Tags.h"
#include "library/RecordsManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/services/SKStoreReviewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TestSupport.h"

// Counts exact matches only, so a name that was never logged gives 0.
size_t PanelListLog::count(const std::string& name) const {
  return size_t(std::count(events.begin(), events.end(), name));
}

void PlayPanelTest::SetUp() {
  ShellTest::SetUp();
  InterfaceImages::install();
  ID3Tags::installAsCommentTags();
  SKStoreReviewController::resetForTesting();
  center = PlayingCenter::shared();
  center->stop();
  center->setRepeatMode(PlayerRepeatModeNone);
  center->setIsRandom(false);
  center->setRate(1.0f);
  center->offAutoPause();
  launchToRoot();
  panel = ControllerFactory::playViewController();
  // The list is attached before any item loads, so the first didChange and index events a test
  // causes are logged.
  panel->setDelegate(list);
  documents = RecordsManager::shared().localRoot();
  ASSERT_TRUE(documents);
  auto main = ControllerFactory::mainViewController();
  // A fixed phone-sized frame, laid out once, gives the bars and the slider real sizes before any
  // tap hit-tests them.
  main->view()->setFrame(CGRectMake(0, 0, 390, 844));
  main->view()->layoutIfNeeded();
}

void PlayPanelTest::TearDown() {
  // The shared player outlives the test's run loop: leave it with no status timer (an empty queue
  // keeps one, and a stop without a player does not end it), or the next test's timer never starts.
  if (center->playingTimer() && !center->audioPlayer()) {
    // Loading a short recording without starting it gives the player an audio player, so the stop
    // below can end the timer.
    center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{recording("end.wav", 0.1)}));
    center->playWithIndex(0, false);
  }
  center->stop();
  center->offAutoPause();
  RunLoop::main().runUntilIdle();
  ShellTest::TearDown();
}

RecordItem::Ptr PlayPanelTest::recording(const std::string& name, double seconds) {
  // The file is written before insertChild so the library finds it on disk; a failed insert yields
  // null, and the expectation names the file.
  mediafixtures::writeSineWav(std::filesystem::path(documents->fullPath()) / name, seconds, 8000);
  auto item = documents->insertChild(name);
  EXPECT_TRUE(item) << name;
  return item;
}

void PlayPanelTest::load(const std::vector<RecordItem::Ptr>& items, bool startPlay) {
  center->setItems(std::make_shared<PlayingCenter::Items>(items));
  // The panel is shown and laid out before the item loads, and laid out again afterwards, so tests
  // read labels and the slider as they stand with the item loaded.
  ControllerFactory::mainViewController()->showPlayView(false);
  panel->view()->layoutIfNeeded();
  center->playWithIndex(0, startPlay);
  panel->view()->layoutIfNeeded();
}

void PlayPanelTest::runFor(double limit, const std::function<bool()>& done) {
  // done is checked before each step, so a condition that is already true moves the clock not at
  // all; a limit of 1.0 gives about 100 steps of 0.01 s.
  const double start = RunLoop::main().now();
  while (!done() && RunLoop::main().now() - start < limit) RunLoop::main().advance(0.01);
}

std::vector<std::string> PlayPanelTest::deviceFiles() const {
  std::vector<std::string> names;
  // Only regular files are listed, so a folder such as a split's output folder is left out; the
  // sorted order lets tests take set differences.
  for (const auto& entry : std::filesystem::directory_iterator(documents->fullPath()))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void PlayPanelTest::runJob() {
  auto adapter = EditorAdapter::shared();
  // Waits for the job to start first, since the tap may only schedule it.
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {
    // A predicate that is never true makes runUntil run the loop for the whole 0.01 s of each of
    // the at most 3000 rounds.
    RunLoop::main().runUntil([] { return false; }, 0.01);
    // While the overlay is in its custom-view mode, the clock moves on a further 0.1 s each round.
    if (auto hud = adapter->hud(); hud && hud->mode() == ProgressHUDMode::CustomView) RunLoop::main().advance(0.1);
  }
  EXPECT_FALSE(adapter->isRunning()) << "the job did not end";
}

bool PlayPanelTest::tapMarkerButton() {
  // Laid out first so the button's frame is current for the tap's hit test; returns whether the
  // tap landed.
  panel->view()->layoutIfNeeded();
  return UITestDriver::tap(panel->playSlider()->maxButton());
}
