/*
 * Runs the record panel and carries each take from the record tap to a filed item. The panel
 * builds a settings bar of mode toggles with a free-space reading, a level bar, record, pause and
 * stop buttons, and tag and input-gain buttons. A tap asks for microphone permission, then takes
 * one of three paths: the music path picks a mix source, the timing path picks a window, and the
 * normal path may pick an input. All three reach realNormalRecord, which creates the Recorder and
 * captures its destination folder. Recorder delegate calls then drive the buttons, and finishTake
 * files the recording with its markers and resets the shared take state: recorder_, takeFolder_,
 * markers_, recordFullPath_ and recordAfterStop_.
 */
#include "screens/RecordViewController.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <utility>

#include "audio/ID3Tags.h"
#include "browser/GroupViewController.h"
#include "library/AVAudioSessionOptions.h"
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIScreen.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "shell/MaskViewController.h"
#include "shell/RootViewController.h"
#include "shell/ScheduledViewController.h"
#include "shell/ThemeObserver.h"

// Points at the most recently created panel. Only the destructor of that same panel clears it, so
// a newer panel's entry survives an older panel's release.
std::atomic<RecordViewController*> RecordViewController::crashTarget_{nullptr};

namespace {
// A function-local static exists before its first use. It is empty by default, and then
// readFreeSpace falls back to Helper.
std::function<std::optional<uint64_t>()>& freeSpaceSource() {
  static std::function<std::optional<uint64_t>()> source;
  return source;
}

// An empty optional means the free space could not be read. updateFreeSpace shows that as a dash
// in the warning colour.
std::optional<uint64_t> readFreeSpace() {
  if (freeSpaceSource()) return freeSpaceSource()();
  return Helper::shared().freeSpace();
}

// Each byte goes through unsigned char because std::tolower is undefined for negative char values.
// For example, "M4A" becomes "m4a".
std::string lowercased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Returns the text after the last dot: "take.1.m4a" gives "m4a". A name with no dot, or one ending
// in a dot, gives an empty string.
std::string extensionOf(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
}  // namespace

// Passing an empty function restores the Helper reading.
void RecordViewController::setFreeSpaceSourceForTesting(std::function<std::optional<uint64_t>()> source) {
  freeSpaceSource() = std::move(source);
}

// The order matters. view() must build the widgets before setRecordType, setIsSmart and
// themeDidChange touch the bar items and labels, and the panel is registered as the crash target
// only once it is complete.
std::shared_ptr<RecordViewController> RecordViewController::create() {
  auto panel = std::make_shared<RecordViewController>();
  panel->view();  // builds the widgets
  panel->setRecordType(kRecordTypeNormal);
  panel->setIsSmart(false);
  panel->themeObserver_ = observeThemeChanges(panel, &RecordViewController::themeDidChange);
  panel->themeDidChange();
  crashTarget_.store(panel.get());
  return panel;
}

// compare_exchange clears crashTarget_ only while it still points at this panel. The recorder is
// left with an empty delegate, so it holds nothing that refers to this panel.
RecordViewController::~RecordViewController() {
  RecordViewController* me = this;
  crashTarget_.compare_exchange_strong(me, nullptr);
  crashRecorder_.store(nullptr);
  if (recorder_) recorder_->setDelegate({});
}

// The panel must already be owned by a shared_ptr, as create arranges. Otherwise shared_from_this
// throws std::bad_weak_ptr.
std::shared_ptr<RecordViewController> RecordViewController::self() {
  return std::static_pointer_cast<RecordViewController>(shared_from_this());
}

// --- Building the view ---

void RecordViewController::loadView() {
  // layoutViews constrains the widgets that buildView creates, so it must run second.
  auto view = UIView::create();
  setView(view);
  buildView();
  layoutViews();
}

// Flexible spaces share the bar's leftover width equally, so the four mode icons spread evenly
// across it.
std::shared_ptr<UIBarButtonItem> RecordViewController::createFlexibleBarButtonItem() {
  return UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
}

void RecordViewController::buildView() {
  auto root = view();
  auto me = self();
  root->setBackgroundColor(UIAppearance::shared().backgroundColor());
  root->setClipsToBounds(true);

  lineView_ = std::make_shared<LineView>();
  lineView_->setTintColor(UIAppearance::shared().backgroundColor());

  settingsBar_ = Toolbar::create();
  settingsBar_->hideShadow();
  // Each mode icon sends its tap to the given member of this panel.
  auto modeItem = [&](const char* image, void (RecordViewController::*action)()) {
    auto item = BarButtonItem::initWithImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                             UIBarButtonItem::action(me, action));
    return item;
  };
  musicBarButtonItem_ = modeItem("mix_record", &RecordViewController::musicAction);
  timingBarButtonItem_ = modeItem("timing_record", &RecordViewController::timingAction);
  bluetoothBarButtonItem_ = modeItem("bluetooth_record", &RecordViewController::bluetoothAction);
  smartBarButtonItem_ = modeItem("smart_record", &RecordViewController::smartAction);
  freeLabel_ = std::make_shared<UILabel>();
  freeLabel_->setFont(UIFont::systemFontOfSize(12));
  freeBarButtonItem_ = UIBarButtonItem::itemWithCustomView(freeLabel_);
  freeBarButtonItem_->setTitle("");
  // This system's bars lay their items out edge to edge: a fixed space at each end keeps the first
  // icon and the free-space reading off the window's edges, as a bar's own margins would.
  auto margin = [] {
    auto space = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FixedSpace);
    space->setWidth(8);
    return space;
  };
  // The bar reads, in order: margin, four mode icons with a flexible space after each, the
  // free-space reading, margin.
  settingsBar_->setItems({margin(), musicBarButtonItem_, createFlexibleBarButtonItem(), timingBarButtonItem_,
                          createFlexibleBarButtonItem(), bluetoothBarButtonItem_, createFlexibleBarButtonItem(),
                          smartBarButtonItem_, createFlexibleBarButtonItem(), freeBarButtonItem_, margin()});

  progressView_ = ProgressView::create();
  bottomView_ = UIView::create();
  bottomView_->setBackgroundColor(UIColor::clearColor());
  leftView_ = UIView::create();
  rightView_ = UIView::create();

  // All three large buttons share one background image and differ only in their icon.
  auto largeButton = [](const char* image) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setBackgroundImage(UIImage::imageNamed("large_bg"), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    return button;
  };
  recordButton_ = largeButton("large_record");
  recordButton_->addTarget(me, &RecordViewController::recordAction, UIControlEventTouchUpInside);
  // Pause sits exactly over record (see layoutViews). recorderDidRecord and recorderDidPause swap
  // which of the two is visible.
  pauseButton_ = largeButton("large_pause");
  pauseButton_->setHidden(true);
  pauseButton_->addTarget(me, &RecordViewController::pauseAction, UIControlEventTouchUpInside);
  stopButton_ = largeButton("large_stop");
  stopButton_->setImage(UIImage::imageNamed("large_stop_disabled"), UIControlStateDisabled);
  // Stop stays disabled, showing its disabled image, until a take reports that it is recording.
  stopButton_->setEnabled(false);
  stopButton_->addTarget(me, &RecordViewController::stopAction, UIControlEventTouchUpInside);

  tagButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // Stays hidden until realNormalRecord finds that the take's file type can hold markers.
  tagButton_->setHidden(true);
  tagButton_->setImage(UIImage::imageNamed("tag"), UIControlStateNormal);
  tagButton_->addTarget(me, &RecordViewController::tagAction, UIControlEventTouchUpInside);
  tagCountLabel_ = std::make_shared<UILabel>();
  tagCountLabel_->setFont(UIFont::systemFontOfSize(8));

  inputGainButton_ = std::make_shared<TooltipButton>(UIButtonTypeSystem);
  // Stays hidden until routeChange finds that the current take's input gain can be set.
  inputGainButton_->setHidden(true);
  inputGainButton_->setTooltip(NSLocalizedString("IncreaseVolumeForRecording"));
  inputGainButton_->setInsetY(-8);
  inputGainButton_->setImage(UIImage::imageNamed("gain_record"), UIControlStateNormal);
  inputGainButton_->addTarget(me, &RecordViewController::inputGainAction, UIControlEventTouchUpInside);

  timeLabel_ = std::make_shared<UILabel>();
  // Digits of one width: the running time keeps its size, so its ticks neither move the centred
  // text nor lay the panel out again.
  timeLabel_->setFont(UIFont(UIAppearance::shared().timeFontName(), 20, UIFontWeight::Regular, true));
  timeLabel_->setBackgroundColor(UIColor::clearColor());
  // Starts at a zero reading; showStopped writes the same reading when a take ends.
  timeLabel_->setText(Helper::shared().displayTime(0));

  for (const std::shared_ptr<UIView>& v : std::vector<std::shared_ptr<UIView>>{
           lineView_, settingsBar_, progressView_, bottomView_, tagButton_, inputGainButton_})
    root->addSubview(v);
  bottomView_->addSubview(leftView_);
  bottomView_->addSubview(rightView_);
  bottomView_->addSubview(timeLabel_);
  leftView_->addSubview(recordButton_);
  leftView_->addSubview(pauseButton_);
  rightView_->addSubview(stopButton_);
  tagButton_->addSubview(tagCountLabel_);
  // The level bar overlaps the top of the settings bar, so it is raised above every sibling added
  // in the loop.
  root->bringSubviewToFront(progressView_);
}

void RecordViewController::layoutViews() {
  auto root = view();
  // Every widget is placed by constraints alone, so none of them may turn an autoresizing mask
  // into constraints of its own.
  for (const std::shared_ptr<UIView>& v : std::vector<std::shared_ptr<UIView>>{
           lineView_, settingsBar_, progressView_, bottomView_, leftView_, rightView_, timeLabel_, recordButton_,
           pauseButton_, stopButton_, tagButton_, tagCountLabel_, inputGainButton_})
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Kept so routeChange can slide the tag button sideways. Buttons are 64 wide, and in
  // left-to-right order with both buttons shown the constant is -31: the tag spans -63..1 from the
  // centre and the gain button spans 1..65, so the pair is centred. With the tag hidden it is -62,
  // which puts the gain button at -30..34.
  constrantTagButtonLeft_ = tagButton_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor(), 0);
  // The left and right columns each take 40% of the bottom area. The time sits centred in the
  // middle 20%, and the bottom area starts 16 points above the settings bar's bottom edge.
  NSLayoutConstraint::activateConstraints({
      // lineView
      lineView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      lineView_->topAnchor().constraintEqualToAnchor(root->topAnchor()),
      lineView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      lineView_->heightAnchor().constraintEqualToConstant(0.5),
      // settingsBar
      settingsBar_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      settingsBar_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      settingsBar_->topAnchor().constraintEqualToAnchor(lineView_->bottomAnchor()),
      settingsBar_->heightAnchor().constraintEqualToConstant(44),
      // progressView
      progressView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      progressView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      progressView_->topAnchor().constraintEqualToAnchor(lineView_->bottomAnchor(), 1),
      progressView_->heightAnchor().constraintEqualToConstant(14),
      // bottomView
      bottomView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      bottomView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      bottomView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      bottomView_->topAnchor().constraintEqualToAnchor(settingsBar_->bottomAnchor(), -16),
      // leftView, rightView
      leftView_->leadingAnchor().constraintEqualToAnchor(bottomView_->leadingAnchor()),
      leftView_->topAnchor().constraintEqualToAnchor(bottomView_->topAnchor()),
      leftView_->bottomAnchor().constraintEqualToAnchor(bottomView_->bottomAnchor()),
      leftView_->widthAnchor().constraintEqualToAnchorMultiplier(bottomView_->widthAnchor(), 0.4),
      rightView_->trailingAnchor().constraintEqualToAnchor(bottomView_->trailingAnchor()),
      rightView_->topAnchor().constraintEqualToAnchor(bottomView_->topAnchor()),
      rightView_->bottomAnchor().constraintEqualToAnchor(bottomView_->bottomAnchor()),
      rightView_->widthAnchor().constraintEqualToAnchorMultiplier(bottomView_->widthAnchor(), 0.4),
      // timeLabel
      timeLabel_->centerXAnchor().constraintEqualToAnchor(bottomView_->centerXAnchor()),
      timeLabel_->centerYAnchor().constraintEqualToAnchor(bottomView_->centerYAnchor()),
      // recordButton, pauseButton, stopButton
      recordButton_->centerXAnchor().constraintEqualToAnchor(leftView_->centerXAnchor()),
      recordButton_->centerYAnchor().constraintEqualToAnchor(leftView_->centerYAnchor()),
      recordButton_->widthAnchor().constraintEqualToConstant(64),
      recordButton_->heightAnchor().constraintEqualToConstant(64),
      pauseButton_->centerXAnchor().constraintEqualToAnchor(recordButton_->centerXAnchor()),
      pauseButton_->centerYAnchor().constraintEqualToAnchor(recordButton_->centerYAnchor()),
      pauseButton_->widthAnchor().constraintEqualToAnchor(recordButton_->widthAnchor()),
      pauseButton_->heightAnchor().constraintEqualToAnchor(recordButton_->heightAnchor()),
      stopButton_->centerXAnchor().constraintEqualToAnchor(rightView_->centerXAnchor()),
      stopButton_->centerYAnchor().constraintEqualToAnchor(rightView_->centerYAnchor()),
      stopButton_->widthAnchor().constraintEqualToAnchor(recordButton_->widthAnchor()),
      stopButton_->heightAnchor().constraintEqualToAnchor(recordButton_->heightAnchor()),
      // tagButton, tagCountLabel, inputGainButton
      constrantTagButtonLeft_,
      tagButton_->bottomAnchor().constraintEqualToAnchor(timeLabel_->topAnchor()),
      tagButton_->widthAnchor().constraintEqualToAnchor(recordButton_->widthAnchor()),
      tagButton_->heightAnchor().constraintEqualToAnchor(recordButton_->heightAnchor()),
      tagCountLabel_->leftAnchor().constraintEqualToAnchor(tagButton_->centerXAnchor()),
      tagCountLabel_->centerYAnchor().constraintEqualToAnchor(tagButton_->centerYAnchor(), 7),
      inputGainButton_->leadingAnchor().constraintEqualToAnchor(tagButton_->trailingAnchor()),
      inputGainButton_->bottomAnchor().constraintEqualToAnchor(timeLabel_->topAnchor()),
      inputGainButton_->widthAnchor().constraintEqualToAnchor(recordButton_->widthAnchor()),
      inputGainButton_->heightAnchor().constraintEqualToAnchor(recordButton_->heightAnchor()),
  });
}

// --- Theme and status ---

void RecordViewController::themeDidChange() {
  // Text and button tints use the bar colour. The theme's tint is kept in timeTint_ so
  // setTimeColor can read it on every status without asking the theme.
  const UIColor bar = UIAppearance::shared().barBackgroundColor();
  timeTint_ = UIAppearance::shared().tintColor();
  timeLabel_->setTextColor(bar);
  for (const std::shared_ptr<UIButton>& b : std::vector<std::shared_ptr<UIButton>>{
           recordButton_, pauseButton_, stopButton_, inputGainButton_, tagButton_})
    b->setTintColor(bar);
  tagCountLabel_->setTextColor(bar);
  updateFreeSpace();
  // The time takes the theme's tint back with the next status.
  if (recorder_) recorder_->setNeedsStatus();
}

void RecordViewController::updateFreeSpace() {
  const auto& theme = UIAppearance::shared();
  const std::optional<uint64_t> free = readFreeSpace();
  UIColor colour = theme.warningTintColor();  // unreadable: never shown as plenty
  if (free) {
    // Thresholds are 1 GiB (1<<30 bytes) and 512 MiB (1<<29). For example, 2 GiB shows faded at
    // 35% alpha, 800 MiB shows the warning tint, and 300 MiB shows the tint colour.
    if (*free > (1ull << 30)) colour = theme.lightBarBackgroundColor().colorWithAlphaComponent(0.35);
    else if (*free > (1ull << 29)) colour = theme.warningTintColor();
    else colour = theme.tintColor();
  }
  const std::string title = stringWithFormat(NSLocalizedString("AvailableDiskSpaceFormat"),
                                             free ? Helper::shared().displaySize(*free) : std::string("\u2014"));
  freeLabel_->setTextColor(colour);
  // The font is set again and sizeToFit is called so the custom view's width follows the new text.
  freeLabel_->setFont(UIFont::systemFontOfSize(12));
  freeLabel_->setText(title);
  freeLabel_->sizeToFit();
  freeBarButtonItem_->setTitle(title);
  freeBarButtonItem_->setTintColor(colour);
}

// Runs on every status: the theme's tint is the one kept by themeDidChange, never read from the
// settings store here.
void RecordViewController::setTimeColor() {
  // A negative current time from the recorder shows the warning tint; any other time, or no take,
  // shows the theme tint.
  const UIColor wanted =
      recorder_ && recorder_->currentTime() < 0 ? UIAppearance::shared().warningTintColor() : timeTint_;
  // Writes the colour only when it differs, so a status that brings no change leaves the label
  // alone.
  if (timeLabel_->textColor() != wanted) timeLabel_->setTextColor(wanted);
}

void RecordViewController::recorderNeedUpdateStatus(Recorder& recorder) {
  // Calls from a recorder other than the current one are ignored here and in every other delegate
  // method.
  if (&recorder != recorder_.get()) return;
  // The recorder tells a level change once it moves the bar by a pixel at least.
  const CGFloat pixels = progressView_->progressView()->bounds().size.width * UIScreen::mainScreen().scale();
  // For example, a bar 300 points wide at scale 3 is 900 pixels, so the resolution is 1/900. A bar
  // with no width yet gives 0.
  recorder.setLevelResolution(pixels >= 1 ? float(1 / pixels) : 0.0f);
  setTimeColor();
  // Whole seconds recorded, as a clock shows them: "0:02" once the take holds two seconds.
  timeLabel_->setText(Helper::shared().displayTime(std::trunc(recorder.currentTime())));
  // A smart take shows its peak power and any other take shows its average power.
  progressView_->setProgress(recorder.isSmart() ? recorder.recordPeakPower() : recorder.averagePower());
}

void RecordViewController::routeChange() {
  std::weak_ptr<RecordViewController> weak = self();
  // Hops to the main queue before touching views. The weak reference makes the call do nothing
  // once the panel is gone.
  dispatch_async_main([weak] {
    auto me = weak.lock();
    if (!me) return;
    me->inputGainButton_->setHidden(!(me->recorder_ && me->recorder_->inputGainSettable()));
    CGFloat constant = 0;
    if (!me->inputGainButton_->isHidden()) {
      // The shift is half a button (31) when both buttons show and a whole one (62) when the tag
      // is hidden. It is negative in left-to-right layouts and positive in right-to-left layouts,
      // which moves the tag toward the leading side.
      constant = me->tagButton_->isHidden() ? 62 : 31;
      if (!UIAppearance::shared().isDirectionRightToLeft()) constant = -constant;
    }
    me->constrantTagButtonLeft_->setConstant(constant);
  });
}

void RecordViewController::updateInputGainButtonTintColor() {
  const auto& theme = UIAppearance::shared();
  // The tint colour means gain is on and the text colour means it is off.
  inputGainButton_->setTintColor(inputGainEnabled_ ? theme.tintColor() : theme.textColor());
}

void RecordViewController::inputGainAction() {
  // The state lives in the panel and is passed to the recorder only when a take exists.
  // showStopped turns it off when a take ends.
  inputGainEnabled_ = !inputGainEnabled_;
  updateInputGainButtonTintColor();
  inputGainButton_->setTooltipVisable(inputGainEnabled_, true);
  if (recorder_) recorder_->setInputGainEnabled(inputGainEnabled_);
}

// --- Modes ---

void RecordViewController::setRecordType(long type) {
  // The three types exclude one another: at most one of the three items is selected, and the
  // normal type selects none. Smart mode is a separate flag that combines with any type.
  recordType_ = type;
  musicBarButtonItem_->setSelected(type == kRecordTypeMusic);
  timingBarButtonItem_->setSelected(type == kRecordTypeTiming);
  bluetoothBarButtonItem_->setSelected(type == kRecordTypeBluetooth);
}

void RecordViewController::setIsSmart(bool smart) {
  isSmart_ = smart;
  smartBarButtonItem_->setSelected(smart);
}

// current is the mode's state before the tap. Turning a mode off hides its tooltip, and turning it
// on shows the localized explanation.
void RecordViewController::toggleMode(const std::shared_ptr<BarButtonItem>& item, bool current,
                                      const std::string& tooltipKey) {
  if (current) {
    item->setTooltipVisable(false, true);
    return;
  }
  item->setTooltip(NSLocalizedString(tooltipKey));
  item->setTooltipVisable(true, true);
}

void RecordViewController::musicAction() {
  // Tapping the selected mode returns to normal. Tapping another mode replaces the current one,
  // because setRecordType deselects the others.
  const bool current = recordType_ == kRecordTypeMusic;
  setRecordType(current ? kRecordTypeNormal : kRecordTypeMusic);
  toggleMode(musicBarButtonItem_, current, "RecordWithSelectedAudio");
}

void RecordViewController::timingAction() {
  const bool current = recordType_ == kRecordTypeTiming;
  setRecordType(current ? kRecordTypeNormal : kRecordTypeTiming);
  toggleMode(timingBarButtonItem_, current, "RecordAtScheduledTime");
}

void RecordViewController::bluetoothAction() {
  const bool current = recordType_ == kRecordTypeBluetooth;
  setRecordType(current ? kRecordTypeNormal : kRecordTypeBluetooth);
  toggleMode(bluetoothBarButtonItem_, current, "RecordViaBluetooth");
}

void RecordViewController::smartAction() {
  // Smart mode toggles on its own and leaves the record type unchanged.
  const bool current = isSmart_;
  setIsSmart(!current);
  toggleMode(smartBarButtonItem_, current, "RecordOnlyWhenSpeaking");
}

// --- The interface of the other subsystems ---

void RecordViewController::startRecord() {
  // Only when no take exists: the type is reset to normal and the play view is hidden. During a
  // take, the call goes straight to recordAction, which resumes the take.
  if (!recorder_) {
    setRecordType(kRecordTypeNormal);
    // The library home shows a folder that takes recordings before the take is filed there.
    ControllerFactory::groupViewController()->defaultLocationIfNeed();
    ControllerFactory::mainViewController()->hidePlayView(true);
  }
  recordAction();
}

void RecordViewController::onCrash() {
  // Reads the raw pointer that setRecorder publishes and takes no ownership of it. With no take it
  // does nothing.
  if (Recorder* r = crashRecorder_.load()) r->onCrash();
}

// --- The take ---

void RecordViewController::presentAnchored(const std::shared_ptr<UIViewController>& controller) {
  // When the controller is shown as a popover, it points at the record button; otherwise it is
  // presented plainly.
  if (auto popover = controller->popoverPresentationController()) {
    popover->setSourceView(recordButton_);
    popover->setSourceRect(recordButton_->bounds());
  }
  ControllerFactory::presentViewController(controller, true);
}

void RecordViewController::recordAction() {
  std::weak_ptr<RecordViewController> weak = self();
  // A refusal shows the no-permission screen on the main queue. A grant calls record on the main
  // thread, but only while the panel still exists.
  AVAudioSession::sharedInstance().requestRecordPermission([weak](bool granted) {
    if (!granted) {
      dispatch_async_main([] { ControllerFactory::noPermission(); });
      return;
    }
    performOnMainThread(
        [weak] {
          if (auto me = weak.lock()) me->record();
        },
        false);
  });
}

void RecordViewController::record() {
  // Record was tapped while the last take waits for its final frames. The flag makes finishTake
  // start a new take once that one is filed.
  if (recorder_ && recorder_->isStopPending()) {
    recordAfterStop_ = true;
    return;
  }
  // With a take in progress, a record tap resumes it and restarts the mix.
  if (recorder_) {
    recorder_->record();
    ControllerFactory::maskViewController()->playMix();
    return;
  }
  std::weak_ptr<RecordViewController> weak = self();
  // The normal path calls record again after the recorder exists. That second call finds recorder_
  // set, so it takes the resume branch, which starts recording and plays the mix.
  if (recordType_ == kRecordTypeMusic) musicRecord();
  else if (recordType_ == kRecordTypeTiming) timingRecord();
  else
    normalRecord([weak] {
      if (auto me = weak.lock()) me->record();
    });
}

void RecordViewController::normalRecord(std::function<void()> action) {
  // The music type skips the input sheet. For other types, a returned sheet defers the action
  // until didFinish; when no sheet is returned, the take starts at once.
  if (recordType_ != kRecordTypeMusic) {
    if (auto sheet = SoundInputsViewController::sheet(recordType_ == kRecordTypeBluetooth)) {
      // The aliasing constructor makes the sheet's delegate reference share ownership of the whole
      // panel while pointing at its delegate base. That reference keeps the panel alive until
      // didFinish clears it.
      sheet->setDelegate(std::shared_ptr<SoundInputsViewControllerDelegate>(
          self(), static_cast<SoundInputsViewControllerDelegate*>(this)));
      sheet->setSelector(std::move(action));
      presentAnchored(sheet);
      return;
    }
  }
  if (realNormalRecord() && action) action();
}

void RecordViewController::didFinish(SoundInputsViewController& controller, bool cancelled) {
  // Cleared first, so the sheet drops its share of the panel whether or not it was cancelled. A
  // cancel starts no take.
  controller.setDelegate({});
  if (cancelled) return;
  auto action = controller.selector();
  if (realNormalRecord() && action) action();
}

bool RecordViewController::realNormalRecord() {
  // Markers belong to one take; any left from the previous take are discarded here.
  markers_.clear();
  std::weak_ptr<RecordViewController> weak = self();
  routeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      AVAudioSessionRouteChangeNotification, [weak](const NSNotification&) {
        if (auto me = weak.lock()) me->routeChange();
      });
  ControllerFactory::maskViewController()->show();
  // The destination folder is captured now. The take is filed there even if the library shows
  // another folder by the time it stops.
  takeFolder_ = ControllerFactory::groupViewController()->parentItem();
  auto recorder = Recorder::createInstanceWithPath(takeFolder_ ? takeFolder_->fullPath() : std::string());
  setRecorder(recorder);
  // For a folder in the cloud, the take's path is registered so cloud changes to it are ignored
  // while it records. finishTake ends this.
  if (takeFolder_ && takeFolder_->inCloud()) {
    recordFullPath_ = recorder->recordURL();
    RecordsManager::shared().startIgnoreCloudFileChange(*recordFullPath_, false);
  }
  // The delegate is set before prepareToRecord, so a failure during preparation reaches
  // recorderDidFail. An abandoned take then goes through finishTake, which clears recorder_. The
  // local recorder keeps the object alive for the check below.
  recorder->setDelegate(std::shared_ptr<RecorderDelegate>(self(), static_cast<RecorderDelegate*>(this)));
  recorder->prepareToRecord();
  if (recorder_ != recorder) return false;  // the take failed and is gone already
  tagCountLabel_->setText("");
  const auto& markerTypes = ID3Tags::shared().supportedCommentFileTypes();
  const std::string extension = lowercased(extensionOf(recorder->recordName()));
  // The tag button shows only when the lower-cased extension is one of the marker-capable types:
  // "Take.M4A" is checked as "m4a".
  tagButton_->setHidden(std::find(markerTypes.begin(), markerTypes.end(), extension) == markerTypes.end());
  progressView_->reset();
  routeChange();
  // In smart mode the level bar doubles as a 0..1 control, and its value is the recorder's smart
  // peak threshold. Dragging it calls smartPeakPowerChanged.
  if (isSmart_) {
    recorder->setIsSmart(true);
    progressView_->setMaxValue(1.0f);
    progressView_->setValue(recorder->smartPeakPower());
    progressView_->addTarget(self(), &RecordViewController::smartPeakPowerChanged, UIControlEventValueChanged);
  }
  return true;
}

void RecordViewController::smartPeakPowerChanged() {
  // With no take, the bar's value is not passed anywhere.
  if (recorder_) recorder_->setSmartPeakPower(progressView_->value());
}

void RecordViewController::setRecorder(std::shared_ptr<Recorder> recorder) {
  // Published before the take is reachable and withdrawn before it can be released, so the crash
  // path never sees a recorder that is gone.
  crashRecorder_.store(recorder.get());
  recorder_ = std::move(recorder);
}

void RecordViewController::musicRecord() {
  // Offers two mix sources. Cancel does nothing, so the music type stays selected and no take
  // starts.
  auto sheet = UIAlertController::alertControllerWithTitle(NSLocalizedString("Select"), "",
                                                           UIAlertControllerStyle::ActionSheet);
  std::weak_ptr<RecordViewController> weak = self();
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Music"), UIAlertActionStyle::Default,
                                                  [weak](UIAlertAction&) {
                                                    if (auto me = weak.lock()) me->mixWithMediaPiker();
                                                  }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("More"), UIAlertActionStyle::Default,
                                                  [weak](UIAlertAction&) {
                                                    if (auto me = weak.lock()) me->mixWithDocumentPicker();
                                                  }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
  presentAnchored(sheet);
}

void RecordViewController::mixWithMediaPiker() {
  auto picker = std::make_shared<MPMediaPickerController>(~0u);  // every media kind
  // Cloud items are left out of the list.
  picker->setShowsCloudItems(false);
  picker->setDelegate(std::shared_ptr<MPMediaPickerControllerDelegate>(
      self(), static_cast<MPMediaPickerControllerDelegate*>(this)));
  picker->setPreferredContentSize(CGSizeZero);
  picker->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
  ControllerFactory::presentViewController(picker, true);
}

void RecordViewController::mixWithDocumentPicker() {
  auto picker = std::make_shared<UIDocumentPickerViewController>(
      std::vector<std::string>{"public.audiovisual-content", "public.audio", "public.video", "public.movie",
                               "com.apple.quicktime-movie", "public.mpeg", "public.mpeg-4"},
      UIDocumentPickerMode::Import);
  picker->setDelegate(std::shared_ptr<UIDocumentPickerDelegate>(self(), static_cast<UIDocumentPickerDelegate*>(this)));
  ControllerFactory::presentViewController(picker, true);
}

void RecordViewController::mediaPickerDidCancel(MPMediaPickerController& picker) {
  picker.dismissViewControllerAnimated(true, {});
}

void RecordViewController::didPickMediaItems(MPMediaPickerController& picker, const MPMediaItemCollection& collection) {
  std::weak_ptr<RecordViewController> weak = self();
  // The collection is copied into shared ownership so the dismissal completion, which runs after
  // this call returns, holds its own copy.
  auto items = std::make_shared<MPMediaItemCollection>(collection);
  picker.dismissViewControllerAnimated(true, [weak, items] {
    auto me = weak.lock();
    // An empty selection starts nothing.
    if (!me || items->count() == 0) return;
    const std::string url = items->items().front()->valueForProperty(MPMediaItemPropertyAssetURL);
    performOnMainThread(
        [weak, items, url] {
          auto me = weak.lock();
          if (!me) return;
          // A non-empty asset address mixes from that address; otherwise the mix is built from the
          // collection itself.
          if (!url.empty()) me->mixRecordWithURL(url);
          else me->mixWithMediaItemCollection(*items);
        },
        false);
  });
}

void RecordViewController::didPickDocumentAtURL(UIDocumentPickerViewController&, const std::filesystem::path& url) {
  mixRecordWithURL(url.string());
}

// The audio session is set up for music before the mix loads. If the mix cannot play, the document
// picker opens again. Otherwise the take starts, skipping the input sheet because the type is
// music, and recordAction then resumes it through record.
void RecordViewController::mixRecordWithURL(const std::string& url) {
  activeMusicRecordSession(AVAudioSession::sharedInstance());
  auto mask = ControllerFactory::maskViewController();
  mask->mixWithUrl(url);
  if (!mask->playMix()) {
    mixWithDocumentPicker();
    return;
  }
  std::weak_ptr<RecordViewController> weak = self();
  normalRecord([weak] {
    if (auto me = weak.lock()) me->recordAction();
  });
}

// The same flow as mixRecordWithURL, except that a failure reopens the media picker.
void RecordViewController::mixWithMediaItemCollection(const MPMediaItemCollection& collection) {
  activeMusicRecordSession(AVAudioSession::sharedInstance());
  auto mask = ControllerFactory::maskViewController();
  mask->mixWithMediaItemCollection(collection);
  if (!mask->playMix()) {
    mixWithMediaPiker();
    return;
  }
  std::weak_ptr<RecordViewController> weak = self();
  normalRecord([weak] {
    if (auto me = weak.lock()) me->recordAction();
  });
}

void RecordViewController::timingRecord() {
  // The chooser reports the window it chooses through startTime.
  auto chooser = ScheduledViewController::create();
  chooser->setScheduledDelegate(std::shared_ptr<ScheduledViewControllerDelegate>(
      self(), static_cast<ScheduledViewControllerDelegate*>(this)));
  presentAnchored(chooser);
}

// The window is stored first. normalRecord may show the input sheet before timingRecordStart uses
// the window.
void RecordViewController::startTime(ScheduledViewController&, const NSDate& start, const NSDate& end) {
  startTime_ = start;
  endTime_ = end;
  std::weak_ptr<RecordViewController> weak = self();
  normalRecord([weak] {
    if (auto me = weak.lock()) me->timingRecordStart();
  });
}

void RecordViewController::timingRecordStart() {
  // Arms the recorder with the window only when both times are set. Both are then cleared, so each
  // window is used once.
  if (recorder_ && startTime_ && endTime_) recorder_->startWithBeginTime(*startTime_, *endTime_);
  startTime_.reset();
  endTime_.reset();
  recordAction();
  // Sets the time colour for the armed recorder at once instead of waiting for the next status.
  setTimeColor();
}

void RecordViewController::tagAction() {
  // No marker is added without a take, or at a time of zero or less.
  if (!recorder_ || recorder_->currentTime() <= 0) return;
  MarkerItem marker;
  marker.setTime(recorder_->currentTime());
  markers_.push_back(marker);
  // Markers stay in the panel until finishTake writes them into the filed item.
  tagCountLabel_->setText(Helper::shared().displayInteger(static_cast<int64_t>(markers_.size())));
  auto host = ControllerFactory::rootViewController()->view();
  auto hud = ProgressHUD::showHUDAddedTo(host, true);
  hud->setMode(ProgressHUDMode::CustomView);
  hud->setCustomView(UIAppearance::shared().successView());
  hud->setRemoveFromSuperViewOnHide(true);
  std::weak_ptr<RecordViewController> weak = self();
  // The success HUD shows for one second. hiddenHUD removes whichever HUD is on the root view.
  dispatch_after_main(1.0, [weak] {
    if (auto me = weak.lock()) me->hiddenHUD();
  });
}

void RecordViewController::hiddenHUD() {
  ProgressHUD::hideHUDForView(ControllerFactory::rootViewController()->view(), true);
}

void RecordViewController::pauseAction() {
  if (recorder_) recorder_->pause();
}

void RecordViewController::stopAction() {
  // Route changes no longer matter once stop is tapped.
  routeObserver_.reset();
  // The window does not wait for the input's last frames: the panel shows stopped now, and the
  // take is filed when its cut ends.
  if (recorder_) recorder_->stopAfterCut();
  // While the stop is pending, the record button shows again. Tapping it sets recordAfterStop_
  // (see record).
  if (recorder_ && recorder_->isStopPending()) showStopped();
}

// --- Recorder events ---

void RecordViewController::recorderDidRecord(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  // The mode bar and the line are hidden for the whole take, and finishTake shows the bar again.
  settingsBar_->setHidden(true);
  lineView_->setHidden(true);
  recordButton_->setHidden(true);
  pauseButton_->setHidden(false);
  stopButton_->setEnabled(true);
  ControllerFactory::refreshshortcutItems(false);
}

void RecordViewController::recorderDidPause(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  // A paused take shows an empty level bar.
  progressView_->setProgress(0);
  recordButton_->setHidden(false);
  pauseButton_->setHidden(true);
  ControllerFactory::refreshshortcutItems(false);
}

void RecordViewController::recorderDidInterruption(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  // The mix follows the take: it pauses on an interruption and plays again in
  // recorderShouldResume.
  ControllerFactory::maskViewController()->pauseMix();
}

void RecordViewController::recorderShouldResume(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  ControllerFactory::maskViewController()->playMix();
}

void RecordViewController::recorderDidFail(Recorder& recorder, const std::string& reason) {
  // Shows the recorder's reason in an alert.
  if (&recorder != recorder_.get()) return;
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("RecordingFailed"), reason,
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, {}));
  ControllerFactory::presentViewController(alert, true);
  // A take that never had its file is not stopped by the recorder: end it here. Any other take
  // (also one whose last writes failed inside its stop) ends in recorderDidStop, which files what
  // it wrote.
  if (recorder.isAbandoned()) finishTake(recorder, false);
}

void RecordViewController::recorderDidLoseInput(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  // One message at a time: a resume that fails again while it shows adds none.
  if (auto shown = inputLostAlert_.lock(); shown && shown->presentingViewController()) return;
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("InputLost"),
                                                           NSLocalizedString("InputLostMessage"),
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, {}));
  inputLostAlert_ = alert;
  ControllerFactory::presentViewController(alert, true);
}

void RecordViewController::recorderDidStop(Recorder& recorder) {
  if (&recorder != recorder_.get()) return;
  // A take that stopped itself (its format's size limit) is filed and says why; the end of a
  // timed window is the end the user asked for and needs no word.
  const std::string reason = recorder.stopReason();
  // The timed end is recognised by comparing with its localized text. A failed take shows no alert
  // here, because recorderDidFail has already shown one.
  if (!recorder.isFailed() && !reason.empty() && reason != NSLocalizedString("RecorderStoppedAtTimedEnd")) {
    auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("RecordingStopped"), reason,
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, {}));
    ControllerFactory::presentViewController(alert, true);
  }
  // A take whose writes failed (the disk filled) keeps what it wrote, a valid file up to that
  // point: it is filed now, as the next launch would list it.
  finishTake(recorder, !recorder.isFailed() || LibraryFiles::entryExists(recorder.recordURL()));
}

void RecordViewController::finishTake(Recorder& recorder, bool file) {
  // recorder is a reference. The copy keeps it alive after setRecorder(nullptr) drops recorder_,
  // and its name is read before anything is released.
  auto protector = recorder_;  // keeps the recorder alive while it reports
  const std::string recordName = recorder.recordName();
  // The folder is moved out and the take state is cleared before anything else runs, so a take
  // started later in this call begins clean.
  RecordItem::Ptr folder = std::move(takeFolder_);
  takeFolder_.reset();
  routeObserver_.reset();
  setRecorder(nullptr);
  showStopped();
  auto mask = ControllerFactory::maskViewController();
  mask->stopMix();
  mask->dismiss();
  // Nothing is filed without a folder or when file is false. insertChild reports the new item's
  // position, and the group view inserts the item there.
  if (file && folder) {
    size_t index = 0;
    if (RecordItem::Ptr item = folder->insertChild(recordName, &index)) {
      if (!markers_.empty() && !item->setMarkers(markers_)) {
        // The take is filed but its markers are not in it: say so instead of letting them vanish.
        auto hud = ProgressHUD::showHUDAddedTo(ControllerFactory::rootViewController()->view(), true);
        hud->setMode(ProgressHUDMode::CustomView);
        hud->setCustomView(UIAppearance::shared().errorView());
        hud->label()->setText(NSLocalizedString("TagsNotSaved"));
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hideAnimated(true, 1.5);
      }
      ControllerFactory::groupViewController()->insertItem(item, index);
    } else {
      NSLog("The take %@ could not be filed", recordName);
    }
  }
  ControllerFactory::refreshshortcutItems(false);
  if (recordFullPath_ && !recordFullPath_->empty())
    RecordsManager::shared().stopIgnoreCloudFileChange(*recordFullPath_);
  // Ends the cloud-change exception set in realNormalRecord and forgets the path.
  recordFullPath_.reset();
  // The bar shows again only here: while a stop is pending, showStopped leaves it hidden and the
  // modes out of reach.
  settingsBar_->setHidden(false);
  // Record pressed while this take waited for its last frames: the next take, on the record panel.
  if (std::exchange(recordAfterStop_, false)) startRecord();
}

// Returns the panel to idle: gain off, tag and gain buttons hidden, a zero time in the text
// colour, record shown, and stop disabled. Modes go back to normal with smart off, and free space
// is read again after the take's writes. Both stopAction and finishTake call it.
void RecordViewController::showStopped() {
  inputGainEnabled_ = false;
  updateInputGainButtonTintColor();
  inputGainButton_->setHidden(true);
  tagButton_->setHidden(true);
  progressView_->reset();
  timeLabel_->setText(Helper::shared().displayTime(0));
  timeLabel_->setTextColor(UIAppearance::shared().textColor());
  lineView_->setHidden(false);
  recordButton_->setHidden(false);
  pauseButton_->setHidden(true);
  stopButton_->setEnabled(false);
  setRecordType(kRecordTypeNormal);
  setIsSmart(false);
  updateFreeSpace();
}
