#pragma once
// The recording panel in the main screen's bottom area. It records one take at a time into the
// folder the library home shows, in the format chosen in the settings, in one of four ways
// (normal, with music or video playing, scheduled, through a Bluetooth hands-free input) with an
// optional voice-activated mode; takes markers while recording; and, when the take ends, files
// the new file into the folder, writes the markers into it and tells the library home.
//
// The view: an options bar with the four mode items and the free-space reading, the level bar
// with the voice threshold, the record, pause and stop buttons, the time label, the marker button
// with its counter and the input-gain button. The status (time, level) is redrawn when the
// recorder tells it changed; the panel tells the recorder how small a level change its bar shows.
//
// Safe forms kept here:
//  - The take is filed into the folder chosen when it started, never one the user navigated to
//    meanwhile.
//  - The crash path only hands the crash to the take's recorder, read from an atomic raw pointer
//    published while the take exists: no allocation, no lock, no object made.
//  - The route-change observer goes with its take, however the take ends.
//  - A take that failed (its file could not be created, a write failed) shows the reason in an
//    alert and files nothing; a preparation that failed starts nothing.
//  - Free space that cannot be read shows "—" in the warning colour, never as plenty.
//
// Threads: main thread only, except onCrash (any thread, async-signal-safe).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/Recorder.h"
#include "audio/RecorderDelegate.h"
#include "library/MarkerItem.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/MPMediaPickerController.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "screens/ProgressView.h"
#include "screens/SoundInputsViewController.h"
#include "shell/BarButtonItem.h"
#include "shell/LineView.h"
#include "shell/ScheduledViewControllerDelegate.h"
#include "shell/Toolbar.h"
#include "shell/TooltipButton.h"

class RecordViewController : public UIViewController,
                             public RecorderDelegate,
                             public MPMediaPickerControllerDelegate,
                             public UIDocumentPickerDelegate,
                             public ScheduledViewControllerDelegate,
                             public SoundInputsViewControllerDelegate {
 public:
  // The ways of recording chosen on the options bar.
  static constexpr long kRecordTypeNormal = -1;
  static constexpr long kRecordTypeMusic = 0;
  static constexpr long kRecordTypeTiming = 1;
  static constexpr long kRecordTypeBluetooth = 2;

  // Builds the panel and its view.
  static std::shared_ptr<RecordViewController> create();
  ~RecordViewController() override;

  // --- What other parts of the application call ---
  bool hasRecorder() const { return recorder_ != nullptr; }
  bool isRecording() const { return recorder_ && recorder_->isRecording(); }
  void startRecord();
  void pauseRecord() { pauseAction(); }
  void stopRecord() { stopAction(); }
  // From the crash hook, any thread: finalises the take's file; touches nothing else.
  void onCrash();
  // The panel the crash monitor calls; published when a panel is made, cleared when it goes.
  static RecordViewController* crashTarget() { return crashTarget_.load(); }

  // --- State ---
  const std::shared_ptr<Recorder>& recorder() const { return recorder_; }
  long recordType() const { return recordType_; }
  void setRecordType(long type);
  bool isSmart() const { return isSmart_; }
  void setIsSmart(bool smart);
  const std::vector<MarkerItem>& markers() const { return markers_; }
  const std::optional<std::string>& recordFullPath() const { return recordFullPath_; }
  bool inputGainEnabled() const { return inputGainEnabled_; }
  // The folder the current take is filed into (chosen when it was prepared).
  const RecordItem::Ptr& takeFolder() const { return takeFolder_; }

  // --- Actions of the panel's controls ---
  void recordAction();
  void pauseAction();
  void stopAction();
  void tagAction();
  void musicAction();
  void timingAction();
  void bluetoothAction();
  void smartAction();
  void inputGainAction();

  // --- Status ---
  void themeDidChange();
  void updateFreeSpace();
  void setTimeColor();
  void routeChange();
  void updateInputGainButtonTintColor();

  // --- Callbacks ---
  void recorderDidRecord(Recorder& recorder) override;
  void recorderDidPause(Recorder& recorder) override;
  void recorderDidStop(Recorder& recorder) override;
  void recorderDidInterruption(Recorder& recorder) override;
  void recorderShouldResume(Recorder& recorder) override;
  void recorderNeedUpdateStatus(Recorder& recorder) override;
  void recorderDidFail(Recorder& recorder, const std::string& reason) override;
  void recorderDidLoseInput(Recorder& recorder) override;
  void didFinish(SoundInputsViewController& controller, bool cancelled) override;
  void startTime(ScheduledViewController& controller, const NSDate& startTime, const NSDate& endTime) override;
  void didPickMediaItems(MPMediaPickerController& mediaPicker, const MPMediaItemCollection& collection) override;
  void mediaPickerDidCancel(MPMediaPickerController& mediaPicker) override;
  void didPickDocumentAtURL(UIDocumentPickerViewController& controller, const std::filesystem::path& url) override;

  // --- Widgets ---
  const std::shared_ptr<LineView>& lineView() const { return lineView_; }
  const std::shared_ptr<Toolbar>& settingsBar() const { return settingsBar_; }
  const std::shared_ptr<BarButtonItem>& musicBarButtonItem() const { return musicBarButtonItem_; }
  const std::shared_ptr<BarButtonItem>& timingBarButtonItem() const { return timingBarButtonItem_; }
  const std::shared_ptr<BarButtonItem>& bluetoothBarButtonItem() const { return bluetoothBarButtonItem_; }
  const std::shared_ptr<BarButtonItem>& smartBarButtonItem() const { return smartBarButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& freeBarButtonItem() const { return freeBarButtonItem_; }
  // Shows the free-space reading on the bar (the item's title, in its colour and font).
  const std::shared_ptr<UILabel>& freeLabel() const { return freeLabel_; }
  const std::shared_ptr<ProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<UIView>& bottomView() const { return bottomView_; }
  const std::shared_ptr<UIView>& leftView() const { return leftView_; }
  const std::shared_ptr<UIView>& rightView() const { return rightView_; }
  const std::shared_ptr<UIButton>& recordButton() const { return recordButton_; }
  const std::shared_ptr<UIButton>& pauseButton() const { return pauseButton_; }
  const std::shared_ptr<UIButton>& stopButton() const { return stopButton_; }
  const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }
  const std::shared_ptr<UIButton>& tagButton() const { return tagButton_; }
  const std::shared_ptr<UILabel>& tagCountLabel() const { return tagCountLabel_; }
  const std::shared_ptr<TooltipButton>& inputGainButton() const { return inputGainButton_; }
  const std::shared_ptr<NSLayoutConstraint>& constrantTagButtonLeft() const { return constrantTagButtonLeft_; }

  void loadView() override;

  // Replaces the free-space reading (bytes; nullopt: unreadable) for tests; empty restores it.
  static void setFreeSpaceSourceForTesting(std::function<std::optional<uint64_t>()> source);

 private:
  std::shared_ptr<RecordViewController> self();
  void buildView();
  void layoutViews();
  std::shared_ptr<UIBarButtonItem> createFlexibleBarButtonItem();
  // Record step: resumes or starts a prepared take, else starts the choice of the current way.
  void record();
  // Input choice, then preparation and `action`.
  void normalRecord(std::function<void()> action);
  // Prepares the take; false when it failed (nothing is to be started).
  bool realNormalRecord();
  void musicRecord();
  void mixWithMediaPiker();
  void mixWithDocumentPicker();
  void mixRecordWithURL(const std::string& url);
  void mixWithMediaItemCollection(const MPMediaItemCollection& collection);
  void timingRecord();
  void timingRecordStart();
  void smartPeakPowerChanged();
  void presentAnchored(const std::shared_ptr<UIViewController>& controller);
  void toggleMode(const std::shared_ptr<BarButtonItem>& item, bool current, const std::string& tooltipKey);
  // Ends a take: back to idle, filing the file unless the take failed.
  void finishTake(Recorder& recorder, bool file);
  // The panel as it is between takes (the take itself may still wait for its input's last frames).
  void showStopped();
  void setRecorder(std::shared_ptr<Recorder> recorder);
  void hiddenHUD();

  std::shared_ptr<Recorder> recorder_;
  std::weak_ptr<UIAlertController> inputLostAlert_;  // shown while the input is lost
  std::atomic<Recorder*> crashRecorder_{nullptr};
  long recordType_ = kRecordTypeNormal;
  bool isSmart_ = false;
  std::vector<MarkerItem> markers_;
  std::optional<std::string> recordFullPath_;
  std::optional<NSDate> startTime_, endTime_;
  bool inputGainEnabled_ = false;
  RecordItem::Ptr takeFolder_;
  // Record was pressed while the stopped take waited for its input's last frames: the next take
  // starts once that one is filed.
  bool recordAfterStop_ = false;
  std::shared_ptr<NSNotificationCenter::Token> routeObserver_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  // The theme's tint, kept from the last theme change: every status colours the time with it.
  UIColor timeTint_;

  std::shared_ptr<LineView> lineView_;
  std::shared_ptr<Toolbar> settingsBar_;
  std::shared_ptr<BarButtonItem> musicBarButtonItem_, timingBarButtonItem_, bluetoothBarButtonItem_, smartBarButtonItem_;
  std::shared_ptr<UIBarButtonItem> freeBarButtonItem_;
  std::shared_ptr<UILabel> freeLabel_;
  std::shared_ptr<ProgressView> progressView_;
  std::shared_ptr<UIView> bottomView_, leftView_, rightView_;
  std::shared_ptr<UIButton> recordButton_, pauseButton_, stopButton_, tagButton_;
  std::shared_ptr<UILabel> timeLabel_, tagCountLabel_;
  std::shared_ptr<TooltipButton> inputGainButton_;
  std::shared_ptr<NSLayoutConstraint> constrantTagButtonLeft_;

  static std::atomic<RecordViewController*> crashTarget_;
};
