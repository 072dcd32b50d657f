/*
 * Builds the screens' test fixture on top of the shell fixture. toneWav synthesises tone
 * recordings. SetUp resets shared defaults and the edit menu before each test, and TearDown puts
 * the speech recogniser's test hooks back before the base tear-down. recording writes a WAV into
 * the local root and files it as a library item. runJob pumps the main run loop until the editor
 * adapter's job has stopped, and documents lists the local root's files.
 */
#include "tests/screens/ScreensFixture.h"

#include <algorithm>
#include <cmath>

#include "library/RecordsManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/UIMenuController.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace screenstest {

std::string toneWav(const std::vector<Tone>& tones) {
  // The rate fixes the samples per second of tone, so frames = round(seconds × 8000): a 3-second
  // tone gives 24000 samples and a 1.5-second one 12000.
  constexpr int kRate = 8000;
  std::vector<int16_t> samples;
  for (const auto& t : tones) {
    const auto frames = size_t(std::lround(t.seconds * kRate));
    // i restarts at 0 for each tone, so every tone begins at phase zero. At the default amplitude
    // 0.5 the samples peak near ±16384 (32767 × 0.5, rounded).
    for (size_t i = 0; i < frames; ++i)
      samples.push_back(int16_t(std::lround(32767.0 * t.amplitude * std::sin(2 * M_PI * t.frequency * double(i) / kRate))));
  }
  // One channel at the same 8000 rate the samples were computed for.
  return testsupport::pcmWav(kRate, 1, samples);
}

}  // namespace screenstest

void ScreensTest::SetUp() {
  // The base set-up runs first, so the resets below act on the state it leaves behind.
  ShellTest::SetUp();
  NSUserDefaults::standardUserDefaults().resetForTesting();
  UIMenuController::sharedMenuController()->resetForTesting();
  InterfaceImages::install();
  // Set after the defaults reset, which would otherwise clear it.
  NSUserDefaults::standardUserDefaults().setBool(true, "ThemeDidPrompt");
}

void ScreensTest::TearDown() {
  SFSpeechRecognizer::setDecoderForTesting({});
  SFSpeechRecognizer::setAuthorizationStatusForTesting(SFSpeechRecognizerAuthorizationStatus::Authorized);
  ShellTest::TearDown();
}

void ScreensTest::launchToLibrary() {
  launchToRoot();
  // Anything the root presents after launch is dismissed without animation, so tests start with
  // nothing presented.
  if (auto root = ControllerFactory::rootViewController(); root && root->presentedViewController())
    root->dismissViewControllerAnimated(false);
  // Lets the dismissal and any work it queued finish before the test goes on.
  RunLoop::main().runUntilIdle();
}

fs::path ScreensTest::documentsPath() const { return RecordsManager::shared().localRoot()->fullPath(); }

RecordItem::Ptr ScreensTest::recording(const std::string& name, const std::vector<screenstest::Tone>& tones) {
  // The file is written before insertChild is called, and EXPECT rather than ASSERT lets the test
  // continue, possibly with a null item.
  testsupport::writeFile(documentsPath() / name, screenstest::toneWav(tones));
  auto item = RecordsManager::shared().localRoot()->insertChild(name);
  EXPECT_TRUE(item) << name;
  return item;
}

void ScreensTest::runJob() {
  auto adapter = EditorAdapter::shared();
  // Waits first for the job to start, since callers invoke this right after the action that
  // schedules it.
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  // Each round runs the loop for 0.01 s because the predicate never ends it early, so 3000 rounds
  // bound the wait to about 30 s.
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    // The overlay's closing mark stays for a second of the virtual clock.
    if (auto hud = adapter->hud(); hud && hud->mode() == ProgressHUDMode::CustomView) RunLoop::main().advance(0.1);
  }
  // Reached with the job still running only when all 3000 rounds were used up.
  ASSERT_FALSE(adapter->isRunning()) << "the job did not end";
  RunLoop::main().runUntilIdle();
}

std::vector<std::string> ScreensTest::documents() const {
  std::vector<std::string> out;
  // directory_iterator gives no order, hence the sort.
  for (const auto& entry : fs::directory_iterator(documentsPath())) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
