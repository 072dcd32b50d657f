// The edit-job runner: the suffix table, naming and filing beside the source item (unique names,
// split folders), the error mark of a result that cannot be moved while the run goes on, a cancel
// that keeps earlier results, and the overlay's progress and marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "audio/EditorAdapter.h"
#include "audio/EditorToText.h"
#include "library/RecordItem.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/services/PHPhotoLibrary.h"
#include "platform/services/ScreenSaverHold.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "tests/audio/EditorJobs.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/support/FakeScreenSaver.h"
#include "tests/support/FullDisk.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Suffix {
  EditorJobType type;
  float pitch, volume, scale;
  std::string expected;
};

class EditorAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main().resetForTesting(true);
    RecordsManager::shared().resetForTesting();
    // Reminders scheduled by an earlier test of the process would count as this test's.
    LocalNotificationCenter::shared().cancelAllLocalNotifications();
    fs::create_directories(dir_ / "Documents");
    root_ = RecordItem::initWithPath((dir_ / "Documents").string());
  }
  void TearDown() override {
    RecordsManager::shared().resetForTesting();
    // The recordings' index entries are written on the index's worker, which reads the data home
    // from the environment: it must be done before the next test sets the environment anew.
    CSSearchableIndex::defaultSearchableIndex().waitUntilIdle();
  }

  RecordItem::Ptr recording(const std::string& name, double seconds) {
    testsupport::writeFile(dir_ / "Documents" / name, testsupport::silentWav(8000, uint32_t(seconds * 8000)));
    auto item = root_->insertChild(name);
    EXPECT_TRUE(item);
    return item;
  }

  // Runs the main loop until the overlay is gone, moving the virtual clock by 0.1 s steps so that
  // the one-second mark can pass; returns the marks the overlay showed.
  // `seen` tells that the job has run, for a job that may start and end within one turn of the loop.
  std::vector<ProgressHUDMode> runJob(EditorAdapter& adapter, const std::function<bool()>& seen = nullptr) {
    std::vector<ProgressHUDMode> modes;
    testsupport::runMainUntil([&] { return adapter.isRunning() || (seen && seen()); });
    auto hud = adapter.hud();
    if (hud || !seen) {
      EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled()) << "kept awake while the job runs";
    }
    for (int i = 0; i < 3000 && adapter.isRunning(); ++i) {
      RunLoop::main().runUntil([] { return false; }, 0.01);
      if (hud && (modes.empty() || modes.back() != hud->mode())) modes.push_back(hud->mode());
      if (hud && hud->mode() == ProgressHUDMode::CustomView) RunLoop::main().advance(0.1);
    }
    EXPECT_FALSE(adapter.isRunning()) << "the job did not end";
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    return modes;
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& child : root_->children()) out.push_back(child->filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempDir dir_;
  RecordItem::Ptr root_;
};

}  // namespace

TEST(EditorAdapterSuffixTest, TheSuffixFollowsTheJobAndItsParameter) {
  const Suffix cases[] = {
      {EditorJobTypeConvert, 0, 0, 0, ""},
      {EditorJobTypeTrim, 0, 0, 0, "clipping"},
      {EditorJobTypeRingtone, 0, 0, 0, "ringtone"},
      {EditorJobTypeMerge, 0, 0, 0, "merged"},
      {EditorJobTypeMix, 0, 0, 0, "mixed"},
      {EditorJobTypeVoiceChanger, 0.75f, 0, 0, "male"},
      {EditorJobTypeVoiceChanger, 1.25f, 0, 0, "female"},
      {EditorJobTypeVoiceChanger, 1.5f, 0, 0, "special"},
      {EditorJobTypeVoiceChanger, 1.3f, 0, 0, ""},
      {EditorJobTypeIncreaseVolume, 0, 3, 0, "volume×3"},
      {EditorJobTypeIncreaseVolume, 0, 5, 0, "volume×5"},
      {EditorJobTypeIncreaseVolume, 0, 2.5f, 0, ""},
      // The label is the playback speed 1/scale, as the speed chooser offers it.
      {EditorJobTypeAdjustSpeed, 0, 0, 2, "speed×0.5"},
      {EditorJobTypeAdjustSpeed, 0, 0, float(1 / 0.75), "speed×0.75"},
      {EditorJobTypeAdjustSpeed, 0, 0, 0.8f, "speed×1.25"},
      {EditorJobTypeAdjustSpeed, 0, 0, float(1 / 1.5), "speed×1.5"},
      {EditorJobTypeAdjustSpeed, 0, 0, 0.5f, "speed×2"},
      {EditorJobTypeAdjustSpeed, 0, 0, 0.875f, ""},
      {EditorJobTypeAdjustSpeed, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.expected);
    auto editor = Editor::createInstanceWithFormat("M4A");
    editor->setPitchShift(c.pitch);
    editor->setVolumeZoom(c.volume);
    editor->setScale(c.scale);
    EXPECT_EQ(EditorAdapter::suffixForJob(c.type, *editor), c.expected);
  }
}

TEST_F(EditorAdapterTest, ResultsAreFiledBesideTheirItemsUnderUniqueSuffixedNames) {
  auto adapter = EditorAdapter::shared();
  std::vector<std::string> announced;
  adapter->setItemInsertedHandler([&](const RecordItem::Ptr& item, size_t) { announced.push_back(item->filename()); });
  auto memo = recording("Memo.wav", 1.5);
  auto talk = recording("Talk.wav", 1.0);

  adapter->executeWithEditor(Editor::createInstanceWithFormat("M4A"), EditorJobTypeConvert, {memo, talk});
  auto modes = runJob(*adapter);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back(), ProgressHUDMode::CustomView);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  EXPECT_EQ(adapter->hud(), nullptr) << "fields cleared when hidden";

  adapter->executeWithEditor(Editor::createInstanceWithFormat("M4A"), EditorJobTypeConvert, {memo});
  runJob(*adapter);
  auto trim = Editor::createInstanceWithFormat("M4A");
  trim->setStartTime(0.2);
  trim->setEndTime(1.0);
  adapter->executeWithEditor(trim, EditorJobTypeTrim, {memo});
  runJob(*adapter);
  auto split = Editor::createInstanceWithFormat("WAV");
  split->setSplitTimes({0.5, 1.0});
  adapter->executeWithEditor(split, EditorJobTypeSplit, {memo});
  runJob(*adapter);

  EXPECT_EQ(announced, (std::vector<std::string>{"Memo.m4a", "Talk.m4a", "Memo 1.m4a", "Memo (clipping).m4a", "Memo"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Memo", "Memo (clipping).m4a", "Memo 1.m4a", "Memo.m4a", "Memo.wav",
                                               "Talk.m4a", "Talk.wav"}));
  const fs::path parts = dir_ / "Documents" / "Memo";
  ASSERT_TRUE(fs::is_directory(parts));
  EXPECT_EQ(std::distance(fs::directory_iterator(parts), fs::directory_iterator()), 3);
  adapter->setItemInsertedHandler(nullptr);
}

// An editor whose job writes a small result at once, or, for inputs named "Lost", reports success
// with an output that is not there: a result the runner cannot move.
class InstantEditor : public Editor {
 public:
  std::string format() const override { return "m4a"; }
  void convertWithUrl(const std::string& url) override {
    initParams();
    std::lock_guard lock(mutex_);
    outputURL_ = outputFolderURL() + "/Audio.m4a";
    if (url.find("Lost") == std::string::npos) testsupport::writeFile(outputURL_, "result");
    if (url.find("Full") != std::string::npos) {  // the disk filled up while the result was written
      error_ = true;
      finished_ = true;
      return;
    }
    if (url.find("Slow") != std::string::npos) {
      progress_ = 0.25f;  // runs until cancelled
      return;
    }
    progress_ = 1;
    finished_ = true;
  }
  void cancel() override {
    cancelled_ = true;
    finished_ = true;
  }
};

TEST_F(EditorAdapterTest, AResultThatCannotBeMovedShowsTheErrorMarkAndTheRunGoesOn) {
  auto adapter = EditorAdapter::shared();
  auto lost = recording("Lost.wav", 0.1);
  auto talk = recording("Talk.wav", 0.1);
  auto editor = std::shared_ptr<Editor>(new InstantEditor());
  adapter->executeWithEditor(editor, EditorJobTypeConvert, {lost, talk, talk});
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  auto hud = adapter->hud();
  runJob(*adapter);
  EXPECT_FALSE(fs::exists(dir_ / "Documents/Lost.m4a"));
  EXPECT_EQ(testsupport::readFile(dir_ / "Documents/Talk.m4a"), "result") << "the next item still runs";
  EXPECT_EQ(testsupport::readFile(dir_ / "Documents/Talk 1.m4a"), "result") << "a repeated item runs again";
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ProgressHUDMode::CustomView);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Error) << "a failed move is not a success";
}

// A source whose name is near the file system's limit of 255 bytes gets its result all the same:
// the stem is cut, never within a character, and the suffix and extension are kept.
TEST_F(EditorAdapterTest, AResultOfASourceWithALongNameIsFiledUnderAShortenedStem) {
  std::string umlauts;
  for (int i = 0; i < 125; ++i) umlauts += "\u00e4";
  const std::string stem = "x" + umlauts;  // 251 bytes
  auto adapter = EditorAdapter::shared();
  auto item = recording(stem + ".wav", 0.1);
  ASSERT_TRUE(item);
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeTrim, {item});
  runJob(*adapter);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  // 255 bytes leave 240 for the stem before " (clipping).m4a": the first 119 two-byte characters.
  const std::string expected = "x" + umlauts.substr(0, 2 * 119) + " (clipping).m4a";
  EXPECT_EQ(names(), (std::vector<std::string>{expected, stem + ".wav"}));
  EXPECT_EQ(testsupport::readFile(dir_ / "Documents" / expected), "result");
}

TEST_F(EditorAdapterTest, AnItemThatFailsWhileWritingShowsTheErrorMarkAndLeavesNoPartialResultBehind) {
  auto adapter = EditorAdapter::shared();
  auto full = recording("Full.wav", 0.1);
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeConvert, {full});
  runJob(*adapter);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Error);
  EXPECT_FALSE(fs::exists(dir_ / "Documents/Full.m4a"));
  EXPECT_FALSE(fs::exists(Editor::outputFolderURL())) << "the partial result still takes its space";
}

TEST_F(EditorAdapterTest, ACancelKeepsFinishedItemsAndFilesNothingMore) {
  auto adapter = EditorAdapter::shared();
  auto first = recording("First.wav", 0.1);
  auto second = recording("Slow.wav", 0.1);
  auto third = recording("Third.wav", 0.1);
  auto editor = std::shared_ptr<Editor>(new InstantEditor());
  adapter->executeWithEditor(editor, EditorJobTypeConvert, {first, second, third});
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  auto hud = adapter->hud();
  // The overlay follows the running item's progress.
  testsupport::runMainUntil([&] { return adapter->index() == 1 && std::fabs(hud->progress() - 0.25f) < 1e-6f; });
  adapter->cancelEditor();
  // Seen running above; a cancel closes the panel at once, so it may be gone by the loop's next turn.
  auto modes = runJob(*adapter, [] { return true; });
  EXPECT_TRUE(editor->cancelled());
  EXPECT_TRUE(fs::exists(dir_ / "Documents/First.m4a"));
  EXPECT_FALSE(fs::exists(dir_ / "Documents/Slow.m4a"));
  EXPECT_FALSE(fs::exists(dir_ / "Documents/Third.m4a")) << "nothing after the cancel";
  for (auto mode : modes) EXPECT_NE(mode, ProgressHUDMode::CustomView) << "no mark after a cancel";
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::None);
}

TEST_F(EditorAdapterTest, ACancelBetweenTwoItemsStopsTheRunBeforeTheNextOne) {
  // Cancel pressed while the first result is being filed: its editor has finished, and the next
  // item has not started yet.
  auto adapter = EditorAdapter::shared();
  auto first = recording("First.wav", 0.1);
  auto second = recording("Second.wav", 0.1);
  std::vector<std::string> announced;
  adapter->setItemInsertedHandler([&](const RecordItem::Ptr& item, size_t) {
    announced.push_back(item->filename());
    adapter->cancelEditor();
  });
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeConvert, {first, second});
  auto modes = runJob(*adapter, [&] { return !announced.empty(); });
  adapter->setItemInsertedHandler(nullptr);
  EXPECT_EQ(announced, std::vector<std::string>{"First.m4a"});
  EXPECT_FALSE(fs::exists(dir_ / "Documents/Second.m4a")) << "the cancel was lost";
  for (auto mode : modes) EXPECT_NE(mode, ProgressHUDMode::CustomView) << "no mark after a cancel";
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::None);
}

TEST_F(EditorAdapterTest, TheScreensaverIsInhibitedWhileAJobRunsAndAnotherHoldOutlivesTheJob) {
  testbus::SessionBus bus;
  if (!bus.daemonFound()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon";
  ASSERT_TRUE(bus.start()) << bus.error();
  testsupport::FakeScreenSaver saver;
  ASSERT_TRUE(saver.start(bus.address()));
  auto memo = recording("Memo.wav", 1.0);
  auto adapter = EditorAdapter::shared();
  // Without and with another holder (the Wi-Fi screen's) that came first and stays.
  for (bool otherHolder : {false, true}) {
    SCOPED_TRACE(otherHolder ? "with the Wi-Fi screen's hold" : "alone");
    if (otherHolder) ScreenSaverHold::acquire("Wi-Fi transfer is running");
    const size_t before = otherHolder ? 1 : 0;
    EXPECT_EQ(saver.inhibitions(), before);
    adapter->executeWithEditor(Editor::createInstanceWithFormat("M4A"), EditorJobTypeConvert, {memo});
    testsupport::runMainUntil([&] { return adapter->isRunning(); });
    EXPECT_EQ(saver.inhibitions(), 1u) << "the screen is kept awake while the job runs";
    ASSERT_TRUE(testsupport::runUntilEditorJobEnds(*adapter)) << "the job did not end";
    EXPECT_EQ(saver.inhibitions(), before) << "the job's end lifts only its own hold";
    EXPECT_EQ(UIApplication::sharedApplication().isIdleTimerDisabled(), otherHolder);
  }
  ScreenSaverHold::release();  // the Wi-Fi screen closes
  UIApplication::sharedApplication().setIdleTimerDisabled(false);
  EXPECT_EQ(saver.inhibitions(), 0u);
}

TEST_F(EditorAdapterTest, AnEmptyItemListStartsNothing) {
  auto adapter = EditorAdapter::shared();
  adapter->executeWithEditor(Editor::createInstanceWithFormat("M4A"), EditorJobTypeConvert, {});
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(adapter->isRunning());
  EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
}

namespace {
// Hears the answers to notification registrations.
struct NotificationDelegate : UIApplicationDelegate {
  std::vector<uint64_t> granted;
  void didRegisterUserNotificationSettings(UIApplication&, const UIUserNotificationSettings& settings) override {
    granted.push_back(settings.types);
  }
};
}  // namespace

TEST_F(EditorAdapterTest, ReminderSoundsGoToTheRemindersFolderUnderTheirReminderName) {
  auto adapter = EditorAdapter::shared();
  auto memo = recording("Memo.wav", 0.1);
  auto& app = UIApplication::shared();
  auto previousDelegate = app.delegate();
  auto listener = std::make_shared<NotificationDelegate>();
  app.setDelegate(listener);
  const struct {
    std::string reminder, file;
  } cases[] = {{"Call", "Call.m4a"},
               {"Call", "Call 1.m4a"},
               {"../Evil", "..-Evil.m4a"},
               {"..", "Reminder.m4a"},
               // Long names are cut so that the side file's name fits in 255 bytes as well.
               {std::string(250, 'r'), std::string(249, 'r') + ".m4a"},
               {std::string(250, 'r'), std::string(247, 'r') + " 1.m4a"}};
  const fs::path sounds = RecordsManager::shared().remindersRoot()->fullPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reminder);
    Reminder reminder = Reminder::init();
    reminder.setName(c.reminder);
    adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeReminder, memo, reminder);
    runJob(*adapter);
    EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
    EXPECT_EQ(testsupport::readFile(sounds / c.file), "result");
    EXPECT_TRUE(fs::exists((sounds / c.file).replace_extension("plist"))) << "the reminder is attached";
    RunLoop::main().runUntilIdle();
    const auto notifications = LocalNotificationCenter::shared().scheduledLocalNotifications();
    EXPECT_EQ(std::count_if(notifications.begin(), notifications.end(),
                            [&](const UILocalNotification& n) { return n.soundName == c.file; }),
              1)
        << "the reminder rings";
  }
  EXPECT_FALSE(fs::exists(sounds.parent_path() / "Evil.m4a"));
  EXPECT_EQ(names(), std::vector<std::string>{"Memo.wav"}) << "the library home does not change";
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeConvert, {memo});
  runJob(*adapter);
  RunLoop::main().runUntilIdle();
  app.setDelegate(previousDelegate);
  // Only reminder sounds ask to notify; each asks for alerts, badges and sounds, and the desktop grants them at once.
  EXPECT_EQ(listener->granted, std::vector<uint64_t>(std::size(cases), 7u));
  ASSERT_TRUE(app.currentUserNotificationSettings());
  EXPECT_EQ(app.currentUserNotificationSettings()->types, 7u);
}

// A new reminder whose side file cannot be written (the disk is full: a file-size limit, which
// holds for root too) would be a sound among the scheduled reminders that never rings: the sound
// goes again, nothing is scheduled, and the overlay says that the reminder was not saved and why.
TEST_F(EditorAdapterTest, ANewReminderWhoseSideFileCannotBeWrittenLeavesNothingBehindAndSaysSo) {
  auto adapter = EditorAdapter::shared();
  auto memo = recording("Memo.wav", 0.1);
  auto sounds = RecordsManager::shared().remindersRoot();
  ASSERT_TRUE(sounds);
  Reminder reminder = Reminder::init();
  reminder.setName("Call");
  reminder.setTime(NSDate(testsupport::kPinnedNow + 3600));
  std::shared_ptr<ProgressHUD> hud;
  {
    testsupport::FileSizeLimit full(16);  // the editor's result ("result") still fits
    adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeReminder, memo, reminder);
    testsupport::runMainUntil([&] { return adapter->isRunning(); });
    hud = adapter->hud();
    runJob(*adapter);
  }
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Error);
  ASSERT_TRUE(hud);
  const std::string said = hud->detailsLabel()->text();
  const std::string notSaved = NSLocalizedStringWithFormat("ReminderNotSaved", std::string());
  EXPECT_EQ(said.rfind(notSaved, 0), 0u) << said;
  EXPECT_NE(said.find("Call.plist"), std::string::npos) << "the reason names the side file: " << said;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(sounds->fullPath())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "no reminder sound without its side file";
  EXPECT_TRUE(sounds->children().empty()) << "nothing listed among the reminders";
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty());
}

TEST_F(EditorAdapterTest, AnAlbumJobSavesTheVideoBeforeItsFileIsRemoved) {
  auto adapter = EditorAdapter::shared();
  PHPhotoLibrary::sharedPhotoLibrary().setRoot((dir_ / "Videos").string());
  auto memo = recording("Memo.wav", 0.1);
  auto talk = recording("Talk.wav", 0.1);
  adapter->setAlbumTitle("Murmelio");
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeAlbum, {memo, talk});
  runJob(*adapter);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  // Each video is named after its recording; a second one of the same name gets a number.
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Memo.m4a"), "result");
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Talk.m4a"), "result");
  EXPECT_FALSE(fs::exists(Editor::outputFolderURL() + "/Audio.m4a")) << "removed after the save";
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeAlbum, {memo});
  runJob(*adapter);
  EXPECT_EQ(testsupport::readFile(dir_ / "Videos/Murmelio/Memo 1.m4a"), "result");
  EXPECT_FALSE(fs::exists(dir_ / "Videos/Murmelio/Audio.m4a"));

  adapter->setAlbumTitle("../Outside");
  adapter->executeWithEditor(std::shared_ptr<Editor>(new InstantEditor()), EditorJobTypeAlbum, {memo});
  runJob(*adapter);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Error);
  EXPECT_FALSE(fs::exists(dir_ / "Outside"));
  adapter->setAlbumTitle("");
  PHPhotoLibrary::sharedPhotoLibrary().setRoot("");
}

namespace {
// Holds its job until released, so that the panel can be seen while the job runs.
class HeldTextEditor : public InstantEditor {
 public:
  std::string format() const override { return "txt"; }
  void convertWithUrl(const std::string& url) override {
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    InstantEditor::convertWithUrl(url);
  }
  std::atomic<bool> released{false};
};
}  // namespace

TEST_F(EditorAdapterTest, ATranscriptJobReplacesTheSharedTextOfTheSameName) {
  auto adapter = EditorAdapter::shared();
  auto memo = recording("Memo.wav", 0.1);
  testsupport::writeFile(fs::path(EditorToText::sharingPath()) / "Memo.txt", "earlier");
  auto editor = std::make_shared<HeldTextEditor>();
  adapter->executeWithEditor(editor, EditorJobTypeText, {memo});
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  EXPECT_EQ(adapter->hud()->mode(), ProgressHUDMode::Indeterminate) << "a spinner for transcripts";
  editor->released = true;
  runJob(*adapter);
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::Success);
  EXPECT_EQ(testsupport::readFile(fs::path(EditorToText::sharingPath()) / "Memo.txt"), "result");
  EXPECT_EQ(names(), std::vector<std::string>{"Memo.wav"}) << "no library item";
  EditorToText::clearSharingPath();
  EXPECT_FALSE(fs::exists(EditorToText::innerSharingPath()));
}

TEST_F(EditorAdapterTest, ARealTranscriptJobFilesItsTextAndACancelMidRecognitionFilesNothing) {
  if (SFSpeechRecognizer::recognizerWithLocale("en-US") == nullptr) SKIP_WITHOUT_SERVICE() << "no en-US speech model installed";
  EditorToText::clearSharingPath();
  const struct {
    const char* name;
    const char* words;
  } spoken[] = {{"First.wav", "please call me back tomorrow morning."},
                {"Second.wav",
                 "the quick brown fox jumps over the lazy dog. the quick brown fox jumps over the lazy dog. "
                 "the quick brown fox jumps over the lazy dog. the quick brown fox jumps over the lazy dog."}};
  std::vector<RecordItem::Ptr> items;
  for (const auto& s : spoken) {
    const std::string command = "espeak-ng -s 140 -w '" + (dir_ / "Documents" / s.name).string() + "' '" + s.words + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng is needed for the speech fixture";
    items.push_back(root_->insertChild(s.name));
    ASSERT_TRUE(items.back());
  }
  auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
  auto locale = std::make_shared<std::string>("en-US");  // the editor holds it weakly
  editor->setLocale(locale);
  auto adapter = EditorAdapter::shared();
  adapter->executeWithEditor(editor, EditorJobTypeText, items);
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  // The first transcript is filed; the second is cancelled while the recognizer works on it.
  testsupport::runMainUntil([&] { return adapter->index() == 1 && !editor->finished(); }, 60);
  ASSERT_EQ(adapter->index(), 1u);
  EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled()) << "kept awake while the job runs";
  // A cancel closes the panel at once, so the job may be over by the loop's next turn.
  adapter->cancelEditor();
  testsupport::runMainUntil([&] { return !adapter->isRunning(); }, 30);
  EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled()) << "released when the job ends";
  EXPECT_TRUE(editor->cancelled());
  EXPECT_EQ(adapter->lastMark(), EditorJobMark::None);
  const fs::path sharing = EditorToText::sharingPath();
  ASSERT_TRUE(fs::exists(sharing / "First.txt"));
  EXPECT_EQ(testsupport::readFile(sharing / "First.txt").rfind("First.wav\n", 0), 0u) << "the transcript's layout";
  EXPECT_FALSE(fs::exists(sharing / "Second.txt"));
  EXPECT_EQ(names(), (std::vector<std::string>{"First.wav", "Second.wav"})) << "no library item";
  EditorToText::clearSharingPath();
}
