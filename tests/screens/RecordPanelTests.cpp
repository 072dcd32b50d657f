// The recording panel driven through its controls on the virtual microphone and clock: the mode
// items, takes in every way filed into the folder they started in with their markers, pause and
// resume, voice activation, the schedule, the input chooser, failures, the crash path and the
// status display.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/ID3Tags.h"
#include "library/CommentTags.h"
#include "audio/Recorder.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIApplication.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/MPMediaPickerController.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/RecordViewController.h"
#include "browser/ContentViewController.h"
#include "browser/GroupViewController.h"
#include "shell/MainViewController.h"
#include "shell/MainNavigationController.h"
#include "shell/MaskViewController.h"
#include "shell/RootViewController.h"
#include "shell/ScheduledViewController.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A folder screen on the main stack that records what the library home files into it.
class FilingScreen : public ContentViewController {
 public:
  bool canInsert() const override { return true; }
  bool canRecording() const override { return true; }
  // The panel takes this as the folder of a new take; SetUp sets it to the Interviews folder.
  RecordItem::Ptr parentItem() override { return folder_; }
  void setParentItem(const RecordItem::Ptr& item) override { folder_ = item; }
  // Records each item the library files here, ignoring index and animation flag; lastFiled and
  // filed().size() read this list.
  void insertItem(const RecordItem::Ptr& item, size_t, bool) override { filed_.push_back(item); }
  const std::vector<RecordItem::Ptr>& filed() const { return filed_; }

 private:
  RecordItem::Ptr folder_;
  std::vector<RecordItem::Ptr> filed_;
};

// Each test launches with a 440 Hz tone at level 0.5 on the virtual input and ID3 comment tags
// installed. It then pushes a FilingScreen onto the main stack with the new Interviews folder as
// its parent, so takes are filed there unless a test changes the folder.
class RecordPanelTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // The session is reset before launch so the app starts from the virtual hardware's defaults,
    // not from a previous test's inputs.
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
    // Installed before launch so markers can be written into takes; the marker-loss test removes
    // the writer and puts it back.
    ID3Tags::installAsCommentTags();
    launchApp();
    panel = ControllerFactory::recordViewController();
    group = ControllerFactory::groupViewController();
    folder = RecordsManager::shared().localRoot()->newFolder("Interviews");
    ASSERT_TRUE(folder);
    // The screen is pushed and the queue pumped before its folder is set.
    ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(screen, false);
    UITestDriver::pump();
    screen->setParentItem(folder);
  }
  void TearDown() override {
    // A take still running would keep its recorder and file past the test, so it is stopped first;
    // the free-space source is cleared before the shared objects are released.
    if (panel && panel->hasRecorder() && !panel->recorder()->isStoped()) panel->stopRecord();
    RecordViewController::setFreeSpaceSourceForTesting({});
    VirtualInputDevice::resetForTesting();
    AVAudioSession::sharedInstance().resetForTesting();
    panel.reset();
    group.reset();
    folder.reset();
    ScreensTest::TearDown();
  }

  static void setFormat(const std::string& format) {
    // Stored in the defaults and read when the next take starts.
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(format), "RecordingFormat");
  }
  static void setInputs(std::vector<AVAudioSessionPortDescription> inputs, bool gainSettable = true) {
    // Copies the current virtual hardware, replaces only the inputs and whether the gain can be
    // set, and installs the copy again.
    auto hw = AVAudioSession::sharedInstance().virtualHardware();
    hw.inputs = std::move(inputs);
    hw.inputGainSettable = gainSettable;
    AVAudioSession::sharedInstance().setVirtualHardware(hw);
  }
  std::shared_ptr<UIViewController> root() const { return ControllerFactory::rootViewController(); }
  void tapRecord() {
    // Each tap helper asserts that the button took the tap, then pumps so the panel's queued work
    // has run before the caller checks anything.
    ASSERT_TRUE(UITestDriver::tap(panel->recordButton()));
    UITestDriver::pump();
  }
  void tapStop() {
    ASSERT_TRUE(UITestDriver::tap(panel->stopButton()));
    UITestDriver::pump();
  }
  void tapMarker() {
    ASSERT_TRUE(UITestDriver::tap(panel->tagButton()));
    UITestDriver::pump();
  }
  RecordItem::Ptr lastFiled() const { return screen->filed().empty() ? nullptr : screen->filed().back(); }
  static double durationOf(const RecordItem::Ptr& item) {
    // Measured from the file on disk, so it shows what was actually written and not what the panel
    // displayed.
    return Helper::shared().realDurationWithAudioUrl(item->fullPath());
  }
  // The panel's widgets as the state table has them.
  void expectIdle() {
    EXPECT_FALSE(panel->hasRecorder());
    EXPECT_FALSE(panel->settingsBar()->isHidden());
    EXPECT_FALSE(panel->lineView()->isHidden());
    EXPECT_FALSE(panel->recordButton()->isHidden());
    EXPECT_TRUE(panel->pauseButton()->isHidden());
    EXPECT_FALSE(panel->stopButton()->isEnabled());
    EXPECT_TRUE(panel->tagButton()->isHidden());
    EXPECT_TRUE(panel->inputGainButton()->isHidden());
    EXPECT_FALSE(panel->progressView()->slider());
    EXPECT_EQ(panel->recordType(), RecordViewController::kRecordTypeNormal);
    EXPECT_FALSE(panel->isSmart());
    EXPECT_FALSE(panel->musicBarButtonItem()->selected() || panel->timingBarButtonItem()->selected() ||
                 panel->bluetoothBarButtonItem()->selected() || panel->smartBarButtonItem()->selected());
    EXPECT_TRUE(ControllerFactory::maskViewController()->view()->isHidden());
    EXPECT_EQ(panel->timeLabel()->text(), Helper::shared().displayTime(0));
  }
  // The recording layout: settings and line hidden, pause shown in place of record, stop enabled
  // and the mask shown over the app.
  void expectRecording() {
    ASSERT_TRUE(panel->hasRecorder());
    EXPECT_TRUE(panel->isRecording());
    EXPECT_TRUE(panel->settingsBar()->isHidden());
    EXPECT_TRUE(panel->lineView()->isHidden());
    EXPECT_TRUE(panel->recordButton()->isHidden());
    EXPECT_FALSE(panel->pauseButton()->isHidden());
    EXPECT_TRUE(panel->stopButton()->isEnabled());
    EXPECT_FALSE(ControllerFactory::maskViewController()->view()->isHidden());
  }

  std::shared_ptr<RecordViewController> panel;
  std::shared_ptr<GroupViewController> group;
  RecordItem::Ptr folder;
  std::shared_ptr<FilingScreen> screen = std::make_shared<FilingScreen>();
};

TEST_F(RecordPanelTest, ModeItemsToggleAndExcludeEachOtherWithTheirTooltips) {
  // The bar's items fire on a tap of their buttons.
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->musicBarButtonItem()));
  UITestDriver::pump();
  // The music item is type 0.
  EXPECT_EQ(panel->recordType(), 0);
  using R = RecordViewController;
  struct Step {
    void (R::*action)();
    long type;
    bool smart;
  };
  // Timing replaces music (1), timing again clears the type (−1), bluetooth sets 2, and smart
  // toggles on its own without touching the type.
  const Step steps[] = {
      {&R::timingAction, 1, false},  // replaces music
      {&R::timingAction, -1, false},  // the same item again
      {&R::bluetoothAction, 2, false},
      {&R::smartAction, 2, true},  // independent of the type
      {&R::bluetoothAction, -1, true},
      {&R::smartAction, -1, false},
  };
  for (const Step& s : steps) {
    (panel.get()->*s.action)();
    UITestDriver::pump();
    EXPECT_EQ(panel->recordType(), s.type);
    EXPECT_EQ(panel->isSmart(), s.smart);
    // At most one type item is selected, and only the one matching the current type.
    EXPECT_EQ(panel->musicBarButtonItem()->selected(), s.type == 0);
    EXPECT_EQ(panel->timingBarButtonItem()->selected(), s.type == 1);
    EXPECT_EQ(panel->bluetoothBarButtonItem()->selected(), s.type == 2);
    EXPECT_EQ(panel->smartBarButtonItem()->selected(), s.smart);
  }
  // The tooltips carry the string table's texts.
  EXPECT_EQ(panel->musicBarButtonItem()->tooltip(), NSLocalizedString("RecordWithSelectedAudio"));
  EXPECT_EQ(panel->timingBarButtonItem()->tooltip(), NSLocalizedString("RecordAtScheduledTime"));
  EXPECT_EQ(panel->bluetoothBarButtonItem()->tooltip(), NSLocalizedString("RecordViaBluetooth"));
  EXPECT_EQ(panel->smartBarButtonItem()->tooltip(), NSLocalizedString("RecordOnlyWhenSpeaking"));
}

TEST_F(RecordPanelTest, ANormalTakeIsFiledIntoItsFolderWithItsMarkers) {
  expectIdle();
  tapRecord();
  expectRecording();
  // The marker button is shown because the take's format holds markers.
  EXPECT_FALSE(panel->tagButton()->isHidden()) << "MP3 holds markers";
  EXPECT_EQ(panel->takeFolder(), folder);
  // The virtual clock moves 1 s, so the first marker lands at 1 s into the take.
  UITestDriver::advance(1.0);
  tapMarker();
  // A HUD on the root view confirms each marker and goes away after one second of virtual time.
  EXPECT_TRUE(ProgressHUD::HUDForView(root()->view())) << "the marker is confirmed";
  UITestDriver::advance(1.0);
  EXPECT_FALSE(ProgressHUD::HUDForView(root()->view())) << "and the confirmation goes after a second";
  // Two markers in quick succession at 2 s; both are kept, which makes the count 3.
  tapMarker();
  tapMarker();
  EXPECT_EQ(panel->tagCountLabel()->text(), "3");
  EXPECT_NE(panel->timeLabel()->text(), Helper::shared().displayTime(0));
  EXPECT_EQ(panel->timeLabel()->textColor(), UIAppearance::shared().tintColor());

  // The user moves to another folder meanwhile: the take still goes where it started.
  auto elsewhere = RecordsManager::shared().localRoot()->newFolder("Elsewhere");
  // The screen's folder changes during the take, but the panel keeps the folder the take started
  // in.
  screen->setParentItem(elsewhere);
  UITestDriver::advance(0.5);
  tapStop();
  expectIdle();
  auto item = lastFiled();
  ASSERT_TRUE(item);
  EXPECT_EQ(fs::path(item->fullPath()).parent_path(), fs::path(folder->fullPath()));
  EXPECT_TRUE(fs::exists(item->fullPath()));
  EXPECT_EQ(elsewhere->children().size(), 0u);
  // 1 + 1 + 0.5 s of recording gives 2.5 s.
  EXPECT_NEAR(durationOf(item), 2.5, 0.1);
  auto markers = item->markers();
  ASSERT_EQ(markers.size(), 3u);
  // The markers stand at 1, 2 and 2 s; the two at 2 s stay as separate entries.
  EXPECT_NEAR(markers[0].time(), 1.0, 0.02);
  EXPECT_NEAR(markers[1].time(), 2.0, 0.02);
  EXPECT_NEAR(markers[2].time(), 2.0, 0.02);
  // Markers made during a take carry no name.
  EXPECT_FALSE(markers[0].name());
  EXPECT_TRUE(panel->markers().size() == 3u);
}

TEST_F(RecordPanelTest, ATakeIntoTheCloudFolderIsHiddenFromTheCloudWatchUntilItIsFiled) {
  testsupport::TempDir cloud;
  ::setenv("MURMELIO_CLOUD_DIR", cloud.path().c_str(), 1);
  auto cloudRoot = RecordsManager::shared().cloudRoot();
  ASSERT_TRUE(cloudRoot);
  screen->setParentItem(cloudRoot);
  tapRecord();
  // recordFullPath is set only while a take into the cloud folder runs, and it names the
  // recorder's own file.
  ASSERT_TRUE(panel->recordFullPath());
  const std::string path = *panel->recordFullPath();
  EXPECT_EQ(path, panel->recorder()->recordURL());
  // While recording, the growing file has no entry in the library's metadata lookup; once filed,
  // it has exactly one.
  EXPECT_TRUE(RecordsManager::shared().keysWithMetadataItems({path}, false).empty())
      << "the growing file is the application's own change";
  UITestDriver::advance(1.0);
  tapStop();
  EXPECT_FALSE(panel->recordFullPath());
  EXPECT_EQ(RecordsManager::shared().keysWithMetadataItems({path}, false).size(), 1u) << "watched again once filed";
  ASSERT_TRUE(lastFiled());
  EXPECT_TRUE(lastFiled()->inCloud());
  ::unsetenv("MURMELIO_CLOUD_DIR");

  // A device folder leaves the watch alone.
  screen->setParentItem(folder);
  tapRecord();
  // A take into a device folder never sets recordFullPath.
  EXPECT_FALSE(panel->recordFullPath());
  panel->stopRecord();
  UITestDriver::pump();
}

TEST_F(RecordPanelTest, ATakeWithoutMarkersLeavesTheCommentAloneAndMarkersBeforeTheFirstSampleAreIgnored) {
  tapRecord();
  // At time 0 nothing has been recorded yet, so tagAction adds no marker and the count label stays
  // empty.
  panel->tagAction();  // time 0: nothing
  EXPECT_TRUE(panel->markers().empty());
  EXPECT_EQ(panel->tagCountLabel()->text(), "");
  UITestDriver::advance(1.0);
  tapStop();
  auto item = lastFiled();
  ASSERT_TRUE(item);
  // With no markers the filed item has none either.
  EXPECT_TRUE(item->markers().empty());
}

TEST_F(RecordPanelTest, PauseAndResumeKeepOnlyTheRecordedTime) {
  // Two inputs: resuming a paused take never asks for one.
  setInputs({{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"},
             {AVAudioSessionPortHeadsetMic, "Headset", "virtual-headset"}});
  tapRecord();
  // With two inputs a new take first asks for one; here the built-in microphone is chosen.
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), "Microphone"));
  UITestDriver::pump();
  expectRecording();
  UITestDriver::advance(1.0);
  ASSERT_TRUE(UITestDriver::tap(panel->pauseButton()));
  UITestDriver::pump();
  EXPECT_TRUE(panel->hasRecorder());
  EXPECT_FALSE(panel->isRecording());
  EXPECT_FALSE(panel->recordButton()->isHidden());
  EXPECT_TRUE(panel->pauseButton()->isHidden());
  EXPECT_TRUE(panel->stopButton()->isEnabled());
  // While paused the level bar drops to 0.
  EXPECT_EQ(panel->progressView()->progress(), 0);
  const std::string pausedAt = panel->timeLabel()->text();
  UITestDriver::advance(2.0);
  // The time shown stays frozen over 2 s of pause.
  EXPECT_EQ(panel->timeLabel()->text(), pausedAt);
  tapRecord();
  // A paused take already has its input, so resuming it presents no sheet.
  EXPECT_FALSE(UITestDriver::presentedAlert(root())) << "a paused take resumes without a sheet";
  expectRecording();
  UITestDriver::advance(1.0);
  panel->pauseRecord();
  // pauseRecord followed by startRecord resumes as well, as the pause quick action and record
  // would.
  panel->startRecord();  // the quick action resumes too
  UITestDriver::pump();
  EXPECT_TRUE(panel->isRecording());
  UITestDriver::advance(0.5);
  panel->stopRecord();
  UITestDriver::pump();
  expectIdle();
  ASSERT_TRUE(lastFiled());
  // 1 + 1 + 0.5 s recorded; the 2 s of pause are not in the file.
  EXPECT_NEAR(durationOf(lastFiled()), 2.5, 0.1);
}

TEST_F(RecordPanelTest, StartRecordDropsAChosenWayAndRecordsANormalTake) {
  panel->musicAction();
  panel->smartAction();
  // startRecord drops the chosen music way and records a normal take, but keeps voice activation.
  panel->startRecord();
  UITestDriver::pump();
  ASSERT_TRUE(panel->hasRecorder());
  EXPECT_EQ(panel->recordType(), RecordViewController::kRecordTypeNormal);
  EXPECT_TRUE(panel->recorder()->isSmart()) << "voice activation is kept";
  EXPECT_TRUE(panel->isRecording());
  auto types = UIApplication::shared().shortcutItems();
  // While recording, the application offers exactly two shortcuts, pause then stop.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].type, "pause-record");
  EXPECT_EQ(types[1].type, "stop-record");
}

TEST_F(RecordPanelTest, AVoiceActivatedTakeWritesOnlyTheLoudPartsAndTheHold) {
  setFormat("WAV");
  VirtualInputSource source = VirtualInputSource::tone(440, 0);
  // Pairs of time and level: silent until 3 s, loud from 3 to 4 s, silent from 4 to 10.5 s, then
  // loud again.
  source.levels = {{0, 0.0}, {3, 0.5}, {4, 0.0}, {10.5, 0.5}};
  VirtualInputDevice::setSource(source);
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->smartBarButtonItem()));
  tapRecord();
  expectRecording();
  auto slider = panel->progressView()->slider();
  ASSERT_TRUE(slider) << "the threshold slider";
  // The threshold slider starts at the recorder's own threshold.
  EXPECT_FLOAT_EQ(slider->value(), panel->recorder()->smartPeakPower());
  UITestDriver::advance(3.0);
  // At 3 s nothing has been loud yet, so nothing has been written.
  EXPECT_EQ(panel->recorder()->currentTime(), 0.0f);
  UITestDriver::advance(10.0);
  // At 13 s the take holds 6 s; the loud parts account for 3.5 s of that (3 to 4 s and 10.5 to 13
  // s), and the rest is the hold after the first loud part.
  EXPECT_FLOAT_EQ(panel->recorder()->currentTime(), 6.0f);
  tapStop();
  ASSERT_TRUE(lastFiled());
  EXPECT_NEAR(durationOf(lastFiled()), 6.0, 0.01);
  expectIdle();
}

TEST_F(RecordPanelTest, TheThresholdSliderSetsTheRecordersThresholdAndColoursTheLevel) {
  VirtualInputSource source = VirtualInputSource::tone(440, 0.3);
  VirtualInputDevice::setSource(source);
  panel->smartAction();
  tapRecord();
  panel->view()->layoutIfNeeded();
  auto bar = panel->progressView();
  ASSERT_TRUE(bar->slider());
  bar->layoutIfNeeded();
  // Dragging to 0.5 sets the recorder's threshold to 0.5; the tone at 0.3 is then below it, so the
  // bar takes the warning colour.
  ASSERT_TRUE(UITestDriver::dragSlider(bar->slider(), 0.5f));
  EXPECT_NEAR(panel->recorder()->smartPeakPower(), 0.5, 1e-3);
  UITestDriver::advance(0.1);
  EXPECT_NEAR(bar->progress(), 0.3, 0.02) << "voice activation shows the live peak";
  EXPECT_EQ(bar->progressView()->progressTintColor(), UIAppearance::shared().warningTintColor());
  ASSERT_TRUE(UITestDriver::dragSlider(bar->slider(), 0.0f));
  // The slider cannot go below the initial threshold of 0.1, so a drag to 0 sets 0.1; the 0.3 tone
  // is then above it and the bar turns to the tint.
  EXPECT_NEAR(panel->recorder()->smartPeakPower(), 0.1, 1e-3) << "clamped at the initial threshold";
  UITestDriver::advance(0.1);
  EXPECT_EQ(bar->progressView()->progressTintColor(), UIAppearance::shared().tintColor());
}

TEST_F(RecordPanelTest, TheMeterFollowsTheInputLevelWithinTwoFragments) {
  VirtualInputSource source = VirtualInputSource::tone(440, 0);
  // Level 0.1 until 1 s, 0.8 from then on.
  source.levels = {{0, 0.1}, {1.0, 0.8}};
  VirtualInputDevice::setSource(source);
  // Voice activation makes the bar show the live peak, so the jump to 0.8 appears without
  // smoothing.
  panel->smartAction();  // the live peak, not the smoothed average
  tapRecord();
  UITestDriver::advance(1.0);
  EXPECT_NEAR(panel->progressView()->progress(), 0.1, 0.01);
  int ticks = 0;
  // Steps 10 ms at a time until the bar reaches 0.79, giving up after 10 steps; the test requires
  // at most 2 steps.
  while (panel->progressView()->progress() < 0.79f && ticks < 10) {
    UITestDriver::advance(0.01);
    ++ticks;
  }
  EXPECT_NEAR(panel->progressView()->progress(), 0.8, 0.01);
  EXPECT_LE(ticks, 2) << "the fragment that carries the change, then the status it posts";
  panel->stopRecord();
  UITestDriver::pump();

  // A normal take shows the recorder's average: while it rises, the bar rises with it every
  // 0.05 s, never behind what the average was 0.05 s before.
  VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
  tapRecord();
  float before = 0, averageBefore = 0;
  for (int i = 0; i < 6; ++i) {
    UITestDriver::advance(0.05);
    // With the 0.5 tone the recorder's average rises; each check needs the shown level to be above
    // the last one and between the previous and the current average.
    const float shown = panel->progressView()->progress(), average = panel->recorder()->averagePower();
    EXPECT_GT(shown, before) << "rising towards the level";
    EXPECT_GE(shown, averageBefore - 1e-6f);
    EXPECT_LE(shown, average + 1e-6f);
    before = shown;
    averageBefore = average;
  }
}

TEST_F(RecordPanelTest, AScheduledTakeStartsAndStopsOnTimeAndFilesItself) {
  setFormat("WAV");
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->timingBarButtonItem()));
  tapRecord();
  // With the timing way, record presents the schedule chooser anchored on the record button, and
  // no recorder exists yet.
  auto chooser = std::dynamic_pointer_cast<ScheduledViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(chooser) << "the schedule chooser";
  EXPECT_EQ(chooser->popoverPresentationController()->sourceView(), panel->recordButton());
  EXPECT_FALSE(panel->hasRecorder());
  auto page = std::dynamic_pointer_cast<ScheduledRootViewController>(chooser->topViewController());
  ASSERT_TRUE(page);
  const NSDate now = NSDate::date();
  // Starting in 5 s and stopping at 15 s through the chooser's callback creates the recorder at
  // once, before the start.
  chooser->startTime(*page, now.dateByAddingTimeInterval(5), now.dateByAddingTimeInterval(15));
  UITestDriver::pump();
  ASSERT_TRUE(panel->hasRecorder());
  UITestDriver::advance(2.0);
  // Before the start the time is negative and shown in the warning colour: 2 s in, 3 s remain
  // until the start.
  EXPECT_LT(panel->recorder()->currentTime(), 0);
  EXPECT_EQ(panel->timeLabel()->textColor(), UIAppearance::shared().warningTintColor());
  EXPECT_EQ(panel->timeLabel()->text().rfind(Helper::shared().displayTime(-3.0), 0), 0u) << panel->timeLabel()->text();
  // A marker before the start is refused.
  panel->tagAction();
  EXPECT_TRUE(panel->markers().empty()) << "no markers before the start";
  UITestDriver::advance(5.0);
  // At 7 s the take has started, so the time turns to the tint.
  EXPECT_EQ(panel->timeLabel()->textColor(), UIAppearance::shared().tintColor());
  panel->tagAction();
  EXPECT_EQ(panel->markers().size(), 1u);
  // At 19 s the 15 s stop has passed: the panel has stopped and filed the take by itself.
  UITestDriver::advance(12.0);
  expectIdle();
  auto item = lastFiled();
  ASSERT_TRUE(item) << "filed without a tap";
  EXPECT_NEAR(durationOf(item), 10.5, 0.01);
  EXPECT_EQ(item->markers().size(), 1u);
}

TEST_F(RecordPanelTest, TheInputChooserListsTheSourcesAndSwitchesTheTakesInput) {
  setInputs({{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"},
             {AVAudioSessionPortHeadsetMic, "Headset", "virtual-headset"}});
  tapRecord();
  // The input sheet is presented on the root, anchored on the record button, and lists the inputs
  // followed by Cancel.
  auto sheet = std::dynamic_pointer_cast<SoundInputsViewController>(UITestDriver::presentedAlert(root()));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), NSLocalizedString("SelectInputDevice"));
  EXPECT_EQ(sheet->popoverPresentationController()->sourceView(), panel->recordButton());
  std::vector<std::string> titles;
  for (const auto& a : sheet->actions()) titles.push_back(a->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Microphone", "Headset", NSLocalizedString("Cancel")}));
  // The destructive style marks the input in use.
  EXPECT_EQ(sheet->actions()[0]->style(), UIAlertActionStyle::Destructive) << "the input in use";
  EXPECT_EQ(sheet->actions()[1]->style(), UIAlertActionStyle::Default);
  // The session is already set to play and record while the choice is open, but no recorder exists
  // yet.
  EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayAndRecord);
  EXPECT_FALSE(panel->hasRecorder()) << "nothing before the choice";

  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), "Headset"));
  UITestDriver::pump();
  // Choosing the headset routes the take through its UID.
  EXPECT_EQ(AVAudioSession::sharedInstance().currentRoute()->inputs().at(0)->UID(), "virtual-headset");
  expectRecording();
  panel->stopRecord();
  UITestDriver::pump();
  ASSERT_TRUE(lastFiled());

  // Cancel: no take.
  tapRecord();
  sheet = std::dynamic_pointer_cast<SoundInputsViewController>(UITestDriver::presentedAlert(root()));
  ASSERT_TRUE(sheet);
  // After the headset take, the headset is the input marked as in use.
  EXPECT_EQ(sheet->actions()[1]->style(), UIAlertActionStyle::Destructive) << "now the headset is in use";
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Cancel")));
  UITestDriver::pump();
  expectIdle();
  // Cancel starts nothing, so only the headset take is filed.
  EXPECT_EQ(screen->filed().size(), 1u);
}

TEST_F(RecordPanelTest, ABluetoothTakeUsesTheHandsFreeInputOrSaysThereIsNone) {
  const AVAudioSessionPortDescription mic{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"};
  const AVAudioSessionPortDescription wired{AVAudioSessionPortHeadsetMic, "Headset", "virtual-headset"};
  const AVAudioSessionPortDescription handsFree{AVAudioSessionPortBluetoothHFP, "Car kit", "virtual-hfp"};
  // Without a hands-free input: the "not available" sheet with Cancel alone, whatever else exists.
  setInputs({mic, wired});
  panel->bluetoothAction();
  tapRecord();
  auto sheet = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), NSLocalizedString("BluetoothInputNotAvailable"));
  EXPECT_EQ(sheet->message(), NSLocalizedString("TheDeviceIsNotConnected"));
  ASSERT_EQ(sheet->actions().size(), 1u);
  EXPECT_EQ(sheet->actions()[0]->style(), UIAlertActionStyle::Cancel);
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Cancel")));
  EXPECT_FALSE(panel->hasRecorder());
  // The cancelled sheet leaves the bluetooth way selected for the next attempt.
  EXPECT_EQ(panel->recordType(), RecordViewController::kRecordTypeBluetooth) << "the way stays chosen";

  // With one: no sheet, the take starts at once from it.
  setInputs({mic, handsFree, wired});
  tapRecord();
  EXPECT_FALSE(UITestDriver::presentedAlert(root()));
  expectRecording();
  EXPECT_EQ(AVAudioSession::sharedInstance().preferredInput()->UID(), "virtual-hfp");
  EXPECT_TRUE(AVAudioSession::sharedInstance().categoryOptions() & AVAudioSessionCategoryOptionAllowBluetooth);
  panel->stopRecord();
  UITestDriver::pump();
  expectIdle();
  EXPECT_EQ(screen->filed().size(), 1u);
}

TEST_F(RecordPanelTest, AMusicTakeRecordsWhileTheSongsPlayAndStopsThemWithTheTake) {
  auto& player = ControllerFactory::maskViewController()->musicPlayer();
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->musicBarButtonItem()));
  UITestDriver::pump();
  tapRecord();
  // The music way first asks for a source; Music opens the media picker with cloud items hidden.
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Music")));
  UITestDriver::pump();
  auto picker = std::dynamic_pointer_cast<MPMediaPickerController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(picker) << "the media picker";
  EXPECT_FALSE(picker->showsCloudItems());
  // A song of the music library without a file of its own plays through the music player.
  ASSERT_TRUE(picker->pickMediaItems({std::make_shared<MPMediaItem>("Morning Song", "")}));
  UITestDriver::pump();
  expectRecording();
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Playing);
  UITestDriver::advance(1.0);
  tapMarker();
  panel->pauseRecord();
  UITestDriver::pump();
  // Record after a pause resumes the recorder and the songs together.
  tapRecord();  // resumes the recorder and the songs together
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Playing);
  UITestDriver::advance(1.0);
  tapStop();
  expectIdle();
  // Stop ends the songs along with the take.
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Stopped);
  auto item = lastFiled();
  ASSERT_TRUE(item);
  EXPECT_EQ(fs::path(item->fullPath()).parent_path(), fs::path(folder->fullPath()));
  EXPECT_EQ(item->markers().size(), 1u);

  // An interruption pauses the songs with the take; resuming after it plays them again.
  panel->musicAction();
  tapRecord();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Music")));
  UITestDriver::pump();
  picker = std::dynamic_pointer_cast<MPMediaPickerController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(picker->pickMediaItems({std::make_shared<MPMediaItem>("Morning Song", "")}));
  UITestDriver::pump();
  // A began interruption pauses both the take and the songs; an ended one with the resume option
  // starts both again.
  AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeBegan);
  UITestDriver::pump();
  EXPECT_FALSE(panel->isRecording());
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Paused);
  AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeEnded,
                                                    AVAudioSessionInterruptionOptionShouldResume);
  UITestDriver::pump();
  EXPECT_TRUE(panel->isRecording());
  EXPECT_EQ(player.playbackState(), MPMusicPlaybackState::Playing);
  panel->stopRecord();
  UITestDriver::pump();
  // The first music take and this one make two filed items.
  EXPECT_EQ(screen->filed().size(), 2u);
}

// A picked file that does not play brings the document picker back and prepares no take; a video
// picked from it then records with the video playing on the mask, and the take files as usual.
TEST_F(RecordPanelTest, AVideoTakeRecordsWithThePicturesOnTheMaskAndAFileThatDoesNotPlayIsPickedAgain) {
  testsupport::TempDir dir;
  // A 2-second clip with pictures, and a file whose bytes are not media.
  ASSERT_TRUE(testsupport::makeMedia(dir / "clip.mp4", 2.0, true));
  testsupport::writeFile(dir / "broken.mp4", "these bytes are no video");
  auto mask = ControllerFactory::maskViewController();
  panel->musicAction();
  tapRecord();
  auto sheet = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), NSLocalizedString("Select"));
  std::vector<std::string> titles;
  for (const auto& a : sheet->actions()) titles.push_back(a->title());
  EXPECT_EQ(titles, (std::vector<std::string>{NSLocalizedString("Music"), NSLocalizedString("More"),
                                               NSLocalizedString("Cancel")}));
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("More")));
  UITestDriver::pump();
  auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(picker);
  // The file that does not play brings up a new document picker, with no recorder and no player on
  // the mask.
  ASSERT_TRUE(picker->pickDocumentAtURL(dir / "broken.mp4"));
  UITestDriver::pump();
  auto again = std::dynamic_pointer_cast<UIDocumentPickerViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(again) << "a file that does not play: pick again";
  EXPECT_NE(again, picker);
  EXPECT_FALSE(panel->hasRecorder());
  EXPECT_FALSE(mask->avPlayer());

  ASSERT_TRUE(again->pickDocumentAtURL(dir / "clip.mp4"));
  UITestDriver::pump();
  expectRecording();
  ASSERT_TRUE(mask->avPlayer());
  auto player = mask->avPlayer()->player();
  EXPECT_EQ(player->rate(), 1.0f);
  auto playerView = mask->avPlayer()->view();
  EXPECT_FALSE(playerView->isHidden());
  // The mask lets touches through to the player while the take runs.
  EXPECT_TRUE(mask->view()->isUserInteractionEnabled()) << "the player can be used";
  // The pictures arrive on the mask while the take runs.
  testsupport::runMainUntil([&] { return player->framesAnnounced() > 0; });
  auto image = ViewRenderer::imageOfView(*playerView, 1);
  ASSERT_TRUE(image);
  bool lit = false;
  const CGImage* bitmap = image->CGImage().get();
  // Samples every fourth pixel in both directions and stops at the first one whose colour bits
  // (masked with 0xffffff) are not zero.
  for (int y = 0; y < bitmap->height() && !lit; y += 4)
    for (int x = 0; x < bitmap->width() && !lit; x += 4) lit = (bitmap->pixel(x, y) & 0xffffff) != 0;
  EXPECT_TRUE(lit) << "not all black";

  UITestDriver::advance(1.0);
  AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeBegan);
  UITestDriver::pump();
  EXPECT_FALSE(panel->isRecording());
  // The interruption pauses the video with the take, and the ended interruption with the resume
  // option plays it again.
  EXPECT_EQ(player->rate(), 0.0f) << "an interruption pauses the video with the take";
  AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeEnded,
                                                    AVAudioSessionInterruptionOptionShouldResume);
  UITestDriver::pump();
  EXPECT_TRUE(panel->isRecording());
  EXPECT_EQ(player->rate(), 1.0f) << "and it resumes with the take";
  UITestDriver::advance(1.0);
  tapStop();
  expectIdle();
  // Stop pauses the video, removes the player and leaves the mask with no subviews.
  EXPECT_EQ(player->rate(), 0.0f);
  EXPECT_FALSE(mask->avPlayer());
  EXPECT_TRUE(mask->view()->subviews().empty());
  auto item = lastFiled();
  ASSERT_TRUE(item);
  EXPECT_EQ(fs::path(item->fullPath()).parent_path(), fs::path(folder->fullPath()));
  // 1 s before the interruption and 1 s after it give about 2 s.
  EXPECT_NEAR(durationOf(item), 2.0, 0.2);
}

// A song of the music library with a file of its own plays from that file, without pictures.
TEST_F(RecordPanelTest, ASongWithAFileOfItsOwnRecordsWithTheSongPlaying) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::makeMedia(dir / "song.m4a", 2.0, false));
  auto mask = ControllerFactory::maskViewController();
  panel->musicAction();
  tapRecord();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("Music")));
  UITestDriver::pump();
  auto picker = std::dynamic_pointer_cast<MPMediaPickerController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(picker);
  // A song with its own file plays through the mask's AV player with its view hidden, and no music
  // collection is set.
  ASSERT_TRUE(picker->pickMediaItems({std::make_shared<MPMediaItem>("Song", dir / "song.m4a")}));
  UITestDriver::pump();
  expectRecording();
  ASSERT_TRUE(mask->avPlayer());
  EXPECT_TRUE(mask->avPlayer()->view()->isHidden()) << "no pictures";
  EXPECT_EQ(mask->avPlayer()->player()->rate(), 1.0f);
  EXPECT_FALSE(mask->collection());
  UITestDriver::advance(1.0);
  tapStop();
  expectIdle();
  EXPECT_FALSE(mask->avPlayer());
  EXPECT_EQ(screen->filed().size(), 1u);
}

TEST_F(RecordPanelTest, ATakeWhoseFileCannotBeMadeShowsWhyAndFilesNothing) {
  // Removing the folder on disk makes the take's file impossible to create.
  fs::remove_all(folder->fullPath());  // the folder went away behind the library's back
  tapRecord();
  UITestDriver::pump();
  auto alert = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(alert) << "the reason is shown";
  EXPECT_EQ(alert->title(), NSLocalizedString("RecordingFailed"));
  EXPECT_FALSE(alert->message().empty());
  EXPECT_TRUE(screen->filed().empty());
  expectIdle();
  // The failure neither files anything nor leaves a recorder behind.
  EXPECT_FALSE(panel->hasRecorder()) << "and no second attempt was started";
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("OK")));
}

TEST_F(RecordPanelTest, ATakeThatStopsAtItsSizeLimitIsFiledAndSaysWhy) {
  setFormat("WAV");
  // A 64 KiB limit on the file size.
  Recorder::setFileSizeLimitForTesting(64 * 1024);  // reached within the first second
  tapRecord();
  ASSERT_TRUE(panel->hasRecorder());
  UITestDriver::advance(3.0);
  // The limit is set back to 0 before any assertion, so a failing assertion cannot leave it set
  // for later tests.
  Recorder::setFileSizeLimitForTesting(0);
  auto alert = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(alert) << "the reason is shown";
  EXPECT_EQ(alert->title(), NSLocalizedString("RecordingStopped"));
  EXPECT_EQ(alert->message(), NSLocalizedString("RecorderStoppedAtSizeLimit"));
  EXPECT_EQ(screen->filed().size(), 1u) << "what was written is filed";
  expectIdle();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("OK")));
}

TEST_F(RecordPanelTest, ATakeThatFillsTheDiskShowsWhyAndFilesWhatWasWritten) {
  setFormat("WAV");  // 176 kB a second: 256 KiB are full within two seconds
  {
    // The small disk exists only inside this block; the filing is checked while it is still full,
    // and the alert after it is gone.
    testsupport::SmallDisk disk(folder->fullPath());
    tapRecord();
    ASSERT_TRUE(panel->hasRecorder());
    UITestDriver::advance(3.0);
    // What the take wrote until the disk filled is listed at once, not only after the next launch.
    ASSERT_EQ(screen->filed().size(), 1u) << "the take is filed";
    const std::string path = screen->filed().front()->fullPath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder->fullPath()));
    // The filed file already holds more than half a second of audio.
    EXPECT_GT(Helper::shared().realDurationWithAudioUrl(path), 0.5) << "the file holds the take up to the full disk";
  }
  auto alert = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(alert) << "the reason is shown";
  EXPECT_EQ(alert->title(), NSLocalizedString("RecordingFailed"));
  EXPECT_FALSE(alert->message().empty());
  expectIdle();
}

// The last of a take is written inside Stop; when the disk fills just then, the take is filed at
// once with what it holds, and the failure is shown.
TEST_F(RecordPanelTest, ATakeWhoseLastWritesFailInsideStopIsFiledAtOnceAndSaysWhy) {
  setFormat("WAV");
  tapRecord();
  ASSERT_TRUE(panel->hasRecorder());
  UITestDriver::advance(1.2);  // buffers are handed over every 0.5 s: the last 0.2 s wait for the stop
  const std::string path = panel->recorder()->recordURL();
  // At 1.2 s two hand-overs have written 1 s of audio; the size limit set to exactly this size
  // leaves no room for the last 0.2 s written inside Stop.
  const auto written = fs::file_size(path);
  ASSERT_GT(written, 0u);
  {
    testsupport::FileSizeLimit full(written);  // the disk is full from here on
    tapStop();
  }
  auto alert = UITestDriver::presentedAlert(root());
  ASSERT_TRUE(alert) << "the reason is shown";
  EXPECT_EQ(alert->title(), NSLocalizedString("RecordingFailed"));
  EXPECT_FALSE(alert->message().empty());
  ASSERT_EQ(screen->filed().size(), 1u) << "the take is filed at once";
  EXPECT_EQ(screen->filed().front()->fullPath(), path);
  // More than 0.9 s: the second handed over before the stop is in the file.
  EXPECT_GT(Helper::shared().realDurationWithAudioUrl(path), 0.9) << "with what was written before the stop";
  expectIdle();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), NSLocalizedString("OK")));
}

TEST_F(RecordPanelTest, TheCrashPathFinalisesTheFileAndTouchesNothingElse) {
  setFormat("WAV");
  // With no take, onCrash does nothing; the panel still registers itself as the crash target.
  panel->onCrash();  // no take: nothing
  EXPECT_EQ(RecordViewController::crashTarget(), panel.get());
  // The crash ends a process of its own, as a real one would end the application; it exits 0 only
  // when the panel was left exactly as it was.
  EXPECT_EXIT(
      {
        tapRecord();
        UITestDriver::advance(2.0);
        const std::string shown = panel->timeLabel()->text();
        panel->onCrash();
        const bool untouched = panel->recorder()->isStoped() && panel->hasRecorder() &&
                               panel->timeLabel()->text() == shown && screen->filed().empty();
        _exit(untouched ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Back in this process, the take written by the child is the only entry in the folder, and its
  // duration is near the 2 s the child recorded.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder->fullPath())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NEAR(Helper::shared().realDurationWithAudioUrl(files[0].string()), 2.0, 0.6) << "the file holds the take";
}

TEST_F(RecordPanelTest, FreeSpaceIsColouredByWhatIsLeftAndUnreadableSpaceIsNeverPlenty) {
  struct Case {
    std::optional<uint64_t> bytes;
    UIColor colour;
    bool dash;
  };
  const auto& theme = UIAppearance::shared();
  // 1.5 GiB takes the faint bar colour; 700 MB the warning colour; 100 MB the tint; an unreadable
  // amount shows a dash in the warning colour instead of the colour for plenty.
  const Case cases[] = {
      {uint64_t(1.5 * (1ull << 30)), theme.lightBarBackgroundColor().colorWithAlphaComponent(0.35), false},
      {700ull * 1000 * 1000, theme.warningTintColor(), false},
      {100ull * 1000 * 1000, theme.tintColor(), false},
      {std::nullopt, theme.warningTintColor(), true},
  };
  for (const Case& c : cases) {
    // The source returns the case's byte count; TearDown clears it again.
    RecordViewController::setFreeSpaceSourceForTesting([c] { return c.bytes; });
    panel->updateFreeSpace();
    EXPECT_EQ(panel->freeLabel()->textColor(), c.colour) << panel->freeLabel()->text();
    // The bar item's title mirrors the label's text.
    EXPECT_EQ(panel->freeBarButtonItem()->title(), panel->freeLabel()->text());
    EXPECT_EQ(panel->freeLabel()->text().find("\u2014") != std::string::npos, c.dash) << panel->freeLabel()->text();
  }
}

TEST_F(RecordPanelTest, TheInputGainButtonFollowsTheRouteAndMovesTheMarkerButton) {
  struct Case {
    const char* format;
    bool settable;
    bool gainShown, tagShown;
    double constant;
  };
  // The gain button shows only when the input gain can be set, and the marker button shows for MP3
  // but not for AMR. The marker button's left constraint is 0 alone, −31 beside the gain button
  // and −62 for AMR.
  const Case cases[] = {{"MP3", false, false, true, 0}, {"MP3", true, true, true, -31}, {"AMR", true, true, false, -62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    setFormat(c.format);
    setInputs({{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"}}, c.settable);
    tapRecord();
    EXPECT_EQ(!panel->inputGainButton()->isHidden(), c.gainShown);
    EXPECT_EQ(!panel->tagButton()->isHidden(), c.tagShown);
    EXPECT_EQ(panel->constrantTagButtonLeft()->constant(), c.constant);
    panel->stopRecord();
    UITestDriver::pump();
  }

  // A headset with a settable gain plugged in during the take; the voice-activated item's tooltip
  // is still up when the take starts.
  setFormat("MP3");
  setInputs({{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"}}, false);
  // The voice-activated item's tooltip menu is up when the take starts.
  ASSERT_TRUE(UITestDriver::tapBarItem(panel->smartBarButtonItem()));
  UITestDriver::pump();
  ASSERT_TRUE(UIMenuController::sharedMenuController()->isMenuVisible());
  tapRecord();
  EXPECT_TRUE(panel->inputGainButton()->isHidden());
  setInputs({{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"}}, true);
  // A route change during the take shows the gain button and moves the marker button: 31 points
  // left of centre, with the gain button 33 points right of it.
  AVAudioSession::sharedInstance().postRouteChange(AVAudioSessionRouteChangeReasonNewDeviceAvailable, nullptr);
  UITestDriver::pump();
  EXPECT_FALSE(panel->inputGainButton()->isHidden());
  EXPECT_EQ(panel->constrantTagButtonLeft()->constant(), -31);
  panel->view()->layoutIfNeeded();
  const CGFloat centre = panel->view()->bounds().size.width / 2;
  EXPECT_NEAR(CGRectGetMidX(panel->tagButton()->frame()), centre - 31, 0.5);
  EXPECT_NEAR(CGRectGetMidX(panel->inputGainButton()->frame()), centre + 33, 0.5);

  // The boost: on for this take only, the input raised while it is on and the user's level given
  // back when it goes off and when the take ends.
  auto& session = AVAudioSession::sharedInstance();
  // The user's level of 0.4 is set during the take: the boost raises the gain to 1 and turning it
  // off gives 0.4 back.
  session.setInputGain(0.4f);  // the user's level, set in the mixer during the take
  ASSERT_TRUE(UITestDriver::tap(panel->inputGainButton()));
  UITestDriver::pump();  // the tooltip's menu has appeared
  EXPECT_TRUE(panel->inputGainEnabled());
  EXPECT_TRUE(UIMenuController::sharedMenuController()->isMenuVisible()) << "the boost's tooltip";
  EXPECT_EQ(panel->inputGainButton()->tooltip(), NSLocalizedString("IncreaseVolumeForRecording"));
  EXPECT_EQ(panel->inputGainButton()->tintColor(), UIAppearance::shared().tintColor());
  EXPECT_FLOAT_EQ(session.inputGain(), 1.0f);
  ASSERT_TRUE(UITestDriver::tap(panel->inputGainButton()));
  UITestDriver::pump();
  EXPECT_FLOAT_EQ(session.inputGain(), 0.4f);
  EXPECT_FALSE(UIMenuController::sharedMenuController()->isMenuVisible()) << "hidden with the boost off";
  ASSERT_TRUE(UITestDriver::tap(panel->inputGainButton()));
  UITestDriver::pump();
  EXPECT_FLOAT_EQ(session.inputGain(), 1.0f);
  panel->stopRecord();
  UITestDriver::pump();
  // Ending the take also gives the 0.4 back and turns the boost off.
  EXPECT_FLOAT_EQ(session.inputGain(), 0.4f) << "the take's end gives the level back";
  EXPECT_FALSE(panel->inputGainEnabled());
  EXPECT_EQ(panel->inputGainButton()->tintColor(), UIAppearance::shared().textColor());
  // The next take, boost off, leaves the level alone.
  tapRecord();
  // A take with the boost off leaves the gain as it is, both during the take and after it.
  EXPECT_FLOAT_EQ(session.inputGain(), 0.4f);
  panel->stopRecord();
  UITestDriver::pump();
  EXPECT_FLOAT_EQ(session.inputGain(), 0.4f);

  // The route observer went with the take: a later route change does not reach the panel.
  panel->inputGainButton()->setHidden(false);
  AVAudioSession::sharedInstance().postRouteChange(AVAudioSessionRouteChangeReasonOldDeviceUnavailable, nullptr);
  UITestDriver::pump();
  EXPECT_FALSE(panel->inputGainButton()->isHidden());
  panel->inputGainButton()->setHidden(true);
}

TEST_F(RecordPanelTest, AThemeChangeDuringATakeRecoloursTheButtonsUntilTheNextTick) {
  tapRecord();
  UITestDriver::advance(0.5);
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("Blue")), "Theme");
  NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  const UIColor bar = UIAppearance::shared().barBackgroundColor();
  // Right after the announcement, the time, the record and stop buttons and the count take the new
  // bar background colour.
  EXPECT_EQ(panel->timeLabel()->textColor(), bar);
  EXPECT_EQ(panel->recordButton()->tintColor(), bar);
  EXPECT_EQ(panel->stopButton()->tintColor(), bar);
  EXPECT_EQ(panel->tagCountLabel()->textColor(), bar);
  // The next status tick puts the time back to the theme's tint.
  UITestDriver::advance(0.01);
  EXPECT_EQ(panel->timeLabel()->textColor(), UIAppearance::shared().tintColor());
}

// Every status colours the time with the theme it was told of: a theme stored without the change
// being announced is not read back at every status.
TEST_F(RecordPanelTest, TheTimeKeepsTheAnnouncedThemeAndFollowsOnlyAnnouncedChanges) {
  tapRecord();
  UITestDriver::advance(0.5);
  const UIColor before = UIAppearance::shared().tintColor();
  EXPECT_EQ(panel->timeLabel()->textColor(), before);
  // The theme is stored without being announced: the label keeps the old tint even after a status
  // at 0.5 s.
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("Blue")), "Theme");
  ASSERT_NE(UIAppearance::shared().tintColor(), before);
  UITestDriver::advance(0.5);
  EXPECT_EQ(panel->timeLabel()->textColor(), before);
  NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  // Once the change is announced, the next status uses the new tint.
  UITestDriver::advance(0.05);
  EXPECT_EQ(panel->timeLabel()->textColor(), UIAppearance::shared().tintColor());
}

}  // namespace

TEST_F(RecordPanelTest, MarkersThatCouldNotBeWrittenIntoTheTakeAreReported) {
  tapRecord();
  UITestDriver::advance(1.0);
  tapMarker();
  // Waits until the marker's HUD has gone, so the HUD found after Stop is the report of the lost
  // markers.
  UITestDriver::advance(1.5);
  ASSERT_FALSE(ProgressHUD::HUDForView(root()->view()));
  CommentTags::setCurrent(nullptr);  // no tag writer: the markers cannot go into the file
  tapStop();
  // The tag writer is put back right after Stop, before any assertion can end the test early.
  ID3Tags::installAsCommentTags();
  auto item = lastFiled();
  ASSERT_TRUE(item) << "the take itself is filed";
  auto hud = ProgressHUD::HUDForView(root()->view());
  ASSERT_TRUE(hud) << "the lost markers are reported";
  // The HUD names the markers that were not saved, and the filed item has none.
  EXPECT_EQ(hud->label()->text(), NSLocalizedString("TagsNotSaved"));
  EXPECT_TRUE(item->markers().empty());
}
