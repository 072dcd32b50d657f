// The transcript screen driven as a user would, in a launched application, with a stand-in
// recogniser behind the real transcript editor and job runner: timed entries while the job runs,
// the transcript file in the sharing folder, the text (never the file) handed to the share
// dispatcher, the saved language, a refused authorization and the folder emptied on leaving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>

#include "audio/EditorToText.h"
#include "library/Helper.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/TextCell.h"
#include "screens/TextViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/LanguagesViewController.h"
#include "shell/RootViewController.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "shell/ShareAdapter.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Words at fixed places of the audio: a partial result names the words heard so far, the final
// one all of them.
SFSpeechRecognitionResult spoken(double seconds, bool final) {
  // A partial report stops at the first word ending after seconds. At 1.5 s, "call" (ends 0.6) and
  // "me" (0.9) are kept and "tomorrow" (ends 2.0) stops the loop; a final report keeps all four
  // words.
  SFSpeechRecognitionResult result;
  const struct {
    const char* word;
    double at, length;
  } words[] = {{"call", 0.2, 0.4}, {"me", 0.7, 0.2}, {"tomorrow", 1.4, 0.6}, {"morning", 2.3, 0.5}};
  std::string text;
  for (const auto& w : words) {
    if (!final && w.at + w.length > seconds) break;
    result.bestTranscription.segments.push_back({w.word, w.at, w.length});
    // Joins words with single spaces and no leading space.
    text += (text.empty() ? "" : " ") + std::string(w.word);
  }
  result.bestTranscription.formattedString = text;
  return result;
}

class TranscriptScreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    SFSpeechRecognizer::setDecoderForTesting(spoken);
    launchToLibrary();
    // shared_ is cleared, and the activity presenter is replaced by one that records the items
    // instead of showing a share sheet.
    shared_.clear();
    ShareAdapter::Presenters presenters;
    presenters.activity = [this](const std::vector<ShareAdapter::ActivityItem>& items, const std::shared_ptr<UIView>&,
                                 CGRect) { shared_.push_back(items); };
    ShareAdapter::shared().setPresenters(presenters);
  }
  void TearDown() override {
    // Presenters are cleared before the base tear-down.
    ShareAdapter::shared().setPresenters({});
    ScreensTest::TearDown();
  }

  // Opens the screen the way the list does: made, given the item, pushed on the main stack.
  std::shared_ptr<TextViewController> open(const RecordItem::Ptr& item) {
    // The item is set before the push, as the list does.
    auto screen = TextViewController::init();
    screen->setItem(item);
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(screen, false);
    return screen;
  }
  // The language of the transcript job that has started (read while it runs: the runner lets go of
  // its editor at the end).
  std::string jobLocale() {
    auto adapter = EditorAdapter::shared();
    // Returns "(none)" when the editor is not an EditorToText or has no locale.
    testsupport::runMainUntil([&] { return adapter->isRunning(); });
    auto editor = std::dynamic_pointer_cast<EditorToText>(adapter->editor());
    auto locale = editor ? editor->locale() : nullptr;
    return locale ? *locale : "(none)";
  }
  void leave() { ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false); }

  std::vector<std::vector<ShareAdapter::ActivityItem>> shared_;
};

}  // namespace

TEST_F(TranscriptScreenTest, TranscribesAtOnceShowsTimedEntriesAndSharesTheTextAlone) {
  auto meeting = recording("Meeting.wav", {{3, 440}});
  auto screen = open(meeting);
  EXPECT_EQ(screen->nameLabel()->text(), "Meeting");
  // The name label shows the file name without its extension.
  EXPECT_EQ(screen->languageButtonItem()->title(), "English (United States)") << "no saved language: the device's";
  EXPECT_FALSE(screen->shareButtonItem()->isEnabled());
  auto nav = screen->navigationController();
  ASSERT_TRUE(nav);
  EXPECT_FALSE(nav->isToolbarHidden());
  auto toolbar = screen->toolbarItems();
  ASSERT_EQ(toolbar.size(), 3u);
  EXPECT_EQ(toolbar.front(), screen->shareButtonItem());
  EXPECT_EQ(toolbar.back(), screen->converButtonItem());

  runJob();
  EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
  ASSERT_TRUE(screen->textItems().has_value());
  ASSERT_EQ(screen->textItems()->size(), 1u) << "each report replaces the entries";
  const auto& entry = screen->textItems()->front();
  EXPECT_EQ(entry->text(), "call me tomorrow morning");
  // 0.4 + 0.2 + 0.6 + 0.5 = 1.7 s, not the span from the first word to the last.
  EXPECT_NEAR(entry->time(), 0.4 + 0.2 + 0.6 + 0.5, 1e-9) << "the summed length of the words";
  auto table = screen->timelineView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  table->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<TextCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->innerTimeLabel()->text(), Helper::shared().displayTime(entry->time()));
  EXPECT_EQ(cell->innerTextLabel()->text(), "call me tomorrow morning");
  EXPECT_TRUE(screen->shareButtonItem()->isEnabled());

  const fs::path file = fs::path(EditorToText::sharingPath()) / "Meeting.txt";
  ASSERT_TRUE(fs::exists(file));
  const std::string text = testsupport::readFile(file);
  // File layout: the recording's file name, a blank line, the entry's time, its text, then a blank
  // line.
  EXPECT_EQ(text, "Meeting.wav\n\n" + Helper::shared().displayTime(entry->time()) + "\ncall me tomorrow morning\n\n");
  EXPECT_EQ(documents(), std::vector<std::string>{"Meeting.wav"}) << "a transcript makes no library item";

  // Recordings shared from a list just before do not ride along.
  ShareAdapter::shared().setItems({meeting});
  // Exactly one item reaches the presenter, the transcript text with the flag false, and the
  // earlier recordings do not.
  ASSERT_TRUE(UITestDriver::tapBarItem(screen->shareButtonItem()));
  ASSERT_EQ(shared_.size(), 1u);
  EXPECT_EQ(shared_[0], (std::vector<ShareAdapter::ActivityItem>{{text, false}}));

  // Leaving the screen takes the transcript with it.
  leave();
  screen.reset();
  RunLoop::main().runUntilIdle();
  // The inner sharing folder is gone once the screen is released and the run loop is idle.
  EXPECT_FALSE(fs::exists(EditorToText::innerSharingPath()));
}

TEST_F(TranscriptScreenTest, APickedLanguageIsKeptAndUsedByTheNextRunAndTheNextScreen) {
  auto memo = recording("Memo.wav", {{1.5, 440}});
  auto screen = open(memo);
  // With no saved language, the first job runs in en_US.
  EXPECT_EQ(jobLocale(), "en_US");
  runJob();

  // The language button pushes the chooser; tapping German there reports it back.
  LanguagesViewController::setSupportedLocalesForTesting(+[] { return std::vector<std::string>{"de-DE", "en-US"}; });
  ASSERT_TRUE(UITestDriver::tapBarItem(screen->languageButtonItem()));
  auto nav = screen->navigationController();
  auto chooser = std::dynamic_pointer_cast<LanguagesViewController>(nav->topViewController());
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(nav->isToolbarHidden()) << "the chooser hides the toolbar";
  std::optional<NSIndexPath> german;
  // Scans every section and row for the German label, since its place in the list is not fixed.
  for (size_t section = 0; section < chooser->sectionArray().size(); ++section)
    for (size_t row = 0; row < chooser->sectionArray()[section].size(); ++row)
      if (chooser->sectionArray()[section][row]->text() == "German (Germany)")
        german = NSIndexPath::indexPathForRow(NSInteger(row), NSInteger(section));
  ASSERT_TRUE(german);
  ASSERT_TRUE(UITestDriver::tapRow(chooser->tableView(), *german));
  LanguagesViewController::setSupportedLocalesForTesting(nullptr);
  // The choice is saved as "de-DE" under SavedLocaleIdentifier.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("SavedLocaleIdentifier"), "de-DE");
  EXPECT_EQ(screen->languageButtonItem()->title(), "German (Germany)");
  EXPECT_TRUE(screen->shareButtonItem()->isEnabled()) << "a language change does not redo the transcript";
  EXPECT_EQ(nav->topViewController(), chooser) << "the chooser stays until the user goes back";
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(nav->isToolbarHidden()) << "back on the screen, the toolbar shows again";

  // "Convert" runs again in the new language; share waits for its end.
  testsupport::writeFile(fs::path(EditorToText::sharingPath()) / "Memo.txt", "earlier");
  ASSERT_TRUE(UITestDriver::tapBarItem(screen->converButtonItem()));
  // Letting the run loop go idle starts the new job, which disables share until it ends.
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(screen->shareButtonItem()->isEnabled());
  EXPECT_EQ(jobLocale(), "de-DE");
  runJob();
  EXPECT_TRUE(screen->shareButtonItem()->isEnabled());
  // The new run overwrote the seeded "earlier" file.
  EXPECT_NE(testsupport::readFile(fs::path(EditorToText::sharingPath()) / "Memo.txt"), "earlier");

  leave();
  screen.reset();
  auto next = open(memo);
  // A fresh screen reads the saved language.
  EXPECT_EQ(next->locale().localeIdentifier(), "de-DE");
  EXPECT_EQ(next->languageButtonItem()->title(), "German (Germany)");
  // The job is run to its end so it does not outlive the test.
  runJob();
}

TEST_F(TranscriptScreenTest, WithoutAuthorizationTheSettingsPageOpensAndNoJobStarts) {
  // Set before the screen opens, since opening is what starts the job; TearDown restores
  // Authorized.
  SFSpeechRecognizer::setAuthorizationStatusForTesting(SFSpeechRecognizerAuthorizationStatus::Denied);
  auto memo = recording("Memo.wav", {{1, 440}});
  auto screen = open(memo);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning());
  // The screen opens the settings URL with "sound" appended instead of starting a job.
  EXPECT_EQ(UIApplication::shared().openedURLs(), std::vector<std::string>{UIApplicationOpenSettingsURLString + "sound"});
  EXPECT_FALSE(screen->textItems().has_value());
  EXPECT_FALSE(screen->shareButtonItem()->isEnabled());
  // Nothing to share: the tap does nothing.
  UITestDriver::tapBarItem(screen->shareButtonItem());
  // share() is also called directly, so the check covers more than the disabled button.
  screen->share();
  EXPECT_TRUE(shared_.empty());
}

TEST_F(TranscriptScreenTest, ACancelledRunKeepsTheEntriesSoFarAndLeavesShareDisabled) {
  // The recogniser holds its second report until the test has cancelled the job.
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto reports = std::make_shared<std::atomic<int>>(0);
  SFSpeechRecognizer::setDecoderForTesting([released, reports](double seconds, bool final) {
    // fetch_add returns the previous count, so the second report spins until released. The first
    // report is therefore on screen and the job still runs when cancel is tapped.
    if (reports->fetch_add(1) == 1)
      while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return spoken(seconds, final);
  });
  auto memo = recording("Memo.wav", {{6, 440}});
  auto screen = open(memo);
  auto adapter = EditorAdapter::shared();
  // Waits until the job is running, a second report has been requested and entries exist.
  testsupport::runMainUntil([&] { return adapter->isRunning() && reports->load() >= 2 && screen->textItems(); });
  ASSERT_TRUE(adapter->hud());
  // The overlay's button cancels the job. The release comes afterwards, so the blocked decoder
  // only returns once the cancel is in.
  ASSERT_TRUE(UITestDriver::tap(adapter->hud()->button()));
  released->store(true);
  runJob();
  ASSERT_TRUE(screen->textItems().has_value());
  EXPECT_EQ(screen->textItems()->size(), 1u) << "the entries reported before the cancel stay";
  EXPECT_FALSE(screen->shareButtonItem()->isEnabled());
  // A cancelled run writes no transcript file.
  EXPECT_FALSE(fs::exists(fs::path(EditorToText::sharingPath()) / "Memo.txt"));
}

TEST_F(TranscriptScreenTest, ARecognitionErrorIsShownByTheRunnersOverlayAndLeavesShareDisabled) {
  // No stand-in and no installed model for the language: the transcript job fails.
  SFSpeechRecognizer::setDecoderForTesting({});
  // The model root is remembered and pointed at an empty temporary folder, so no model is found;
  // it is restored after the job ends.
  const std::string models = SFSpeechRecognizer::modelRoot();
  testsupport::TempDir empty;
  SFSpeechRecognizer::setModelRoot(empty.path().string());
  auto memo = recording("Memo.wav", {{1, 440}});
  auto screen = open(memo);
  auto adapter = EditorAdapter::shared();
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  auto hud = adapter->hud();
  ASSERT_TRUE(hud);
  // The overlay shows indeterminate progress while the transcript runs.
  EXPECT_EQ(hud->mode(), ProgressHUDMode::Indeterminate) << "a transcript has no measurable progress";
  runJob();
  SFSpeechRecognizer::setModelRoot(models);
  // The job ends with the error mark rather than success.
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Error) << "the overlay ends with its error mark";
  EXPECT_FALSE(screen->textItems().has_value());
  EXPECT_FALSE(screen->shareButtonItem()->isEnabled());
  EXPECT_FALSE(fs::exists(fs::path(EditorToText::sharingPath()) / "Memo.txt"));
}
