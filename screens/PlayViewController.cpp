/*
 * Builds and runs the player panel. Its rows are laid out with constraints: the action bar beside
 * the close button, the position slider or the range control, the time labels and name, the
 * transport bar, the volume control and the options bar. The panel drives the shared PlayingCenter
 * and is that center's delegate, so play, pause, index and status events update buttons, slider,
 * labels and markers, and are forwarded to the panel's own delegate through tell. Three range
 * modes (trimming, A-B repeat and split) swap the transport and options items. Edits leave as
 * Editor jobs, and markers are written to the item's file.
 */
#include "screens/PlayViewController.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "audio/PlayingCenter.h"
#include "library/Helper.h"
#include "library/RecordItem.h"
#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "shell/BarButtonItem.h"
#include "shell/ControllerFactory.h"
#include "shell/LineView.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"
#include "shell/Toolbar.h"
#include "screens/AdjustButton.h"
#include "screens/EffectViewController.h"
#include "screens/HUDCustomView.h"
#include "screens/PlaybackSpeedPopover.h"
#include "screens/ProgressView.h"
#include "screens/VolumeView.h"

namespace {

using Items = std::vector<std::shared_ptr<UIBarButtonItem>>;

// A flexible space. A new item is made on each call, so one bar can hold many.
std::shared_ptr<UIBarButtonItem> flex() {
  return UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
}
// A fixed space with no width set, used as a small inset at the bar's ends.
std::shared_ptr<UIBarButtonItem> fixed() {
  return UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FixedSpace);
}

// A custom button the size of its background image, showing `image` over it.
std::shared_ptr<UIButton> roundButton(const std::string& background, const std::string& image) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  auto bg = UIImage::imageNamed(background);
  // When the background image is missing, the button keeps its default frame.
  if (bg) button->setFrame(CGRectMake(0, 0, bg->size().width, bg->size().height));
  button->setBackgroundImage(bg, UIControlStateNormal);
  button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  return button;
}

// A custom button the size of its image.
std::shared_ptr<UIButton> imageButton(const std::string& name) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  auto image = UIImage::imageNamed(name);
  // When the image is missing, the button keeps its default frame.
  if (image) button->setFrame(CGRectMake(0, 0, image->size().width, image->size().height));
  button->setImage(image, UIControlStateNormal);
  return button;
}

// Uses an absolute tolerance of DBL_EPSILON, so in practice only values that differ by less than
// about 2e-16 count as equal. Slider ends compare equal only when the value sits exactly on them.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) < DBL_EPSILON; }

// The sleep-timer choices: minutes shown, seconds set (one second short, so the timer ends on the
// minute the user sees count down).
constexpr struct {
  // The number shown in the sheet's title format, for example 5 for the first choice.
  int minutes;
  // The value passed to autoPauseWithTime: 5 minutes gives 299 seconds.
  double seconds;
} kSleepChoices[] = {{5, 299}, {10, 599}, {15, 899}, {30, 1799}, {45, 2699}, {60, 3599}};

}  // namespace

// init needs shared_from_this, so the panel must be owned by a shared_ptr before init runs. That
// is why construction and init are two steps.
std::shared_ptr<PlayViewController> PlayViewController::create() {
  auto panel = std::make_shared<PlayViewController>();
  panel->init();
  return panel;
}

PlayViewController::~PlayViewController() = default;

// Every read goes to the one shared center, so other screens that change playback are seen here
// too.
std::shared_ptr<PlayingCenter> PlayViewController::center() const { return PlayingCenter::shared(); }
std::shared_ptr<RecordItem> PlayViewController::currentItem() const { return center()->currentItem(); }

void PlayViewController::init() {
  auto self = std::static_pointer_cast<PlayViewController>(shared_from_this());
  // The panel becomes the center's delegate first, so every player event after this point arrives
  // here. The pointer is weak, so the center does not keep the panel alive.
  center()->setDelegate(std::weak_ptr<PlayerCneterDelegate>(self));
  const auto& appearance = UIAppearance::shared();
  auto v = view();
  v->setBackgroundColor(appearance.backgroundColor());
  v->setClipsToBounds(true);
  // Each subview has autoresizing translation turned off before it is added, so only the
  // constraints below place it.
  auto add = [&v](const std::shared_ptr<UIView>& sub) {
    sub->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->addSubview(sub);
  };

  lineView_ = std::make_shared<LineView>();
  lineView_->setTintColor(appearance.backgroundColor());
  add(lineView_);

  doneButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  doneButton_->setBackgroundImage(UIImage::imageNamed("close_bg"), UIControlStateNormal);
  doneButton_->setImage(UIImage::imageNamed("close"), UIControlStateNormal);
  doneButton_->addTarget(self, &PlayViewController::doneAction, UIControlEventTouchUpInside);
  add(doneButton_);

  actionToolBar_ = Toolbar::create();
  actionToolBar_->hideShadow();
  add(actionToolBar_);
  // Builds the share/edit or share/move action items now; it needs only the action bar and the
  // playlists flag.
  setActionItems();

  progressView_ = ProgressView::create();
  add(progressView_);
  // The progress line is added after the close button and overlaps its top edge. Raising the
  // button keeps the line from covering it.
  v->bringSubviewToFront(doneButton_);

  playSlider_ = MarkerScrubber::create();
  playSlider_->setIsShowAbRepeatButton(true);
  playSlider_->setDataSource(std::weak_ptr<MarkerScrubberDataSource>(self));
  playSlider_->setDelegate(std::weak_ptr<MarkerScrubberDelegate>(self));
  playSlider_->addTarget(self, &PlayViewController::playSliderTouchDown, UIControlEventTouchDown);
  playSlider_->addTarget(self, &PlayViewController::playSliderValueChanged, UIControlEventValueChanged);
  playSlider_->addTarget(self, &PlayViewController::playSliderTouchUp,
                         UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
  add(playSlider_);

  const bool rtl = v->isRightToLeft();
  auto timeLabel = [&](bool leading) {
    auto label = UILabel::create();
    label->setFont(UIFont::fontWithName(appearance.timeFontName(), 12));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setBackgroundColor(UIColor::clearColor());
    // The label's side follows the reading direction. Leading in left-to-right text aligns left;
    // leading in right-to-left text (leading true, rtl true) aligns right. The trailing label is
    // the mirror image.
    label->setTextAlignment(leading != rtl ? NSTextAlignment::Left : NSTextAlignment::Right);
    label->setText(Helper::shared().displayTime(0));
    add(label);
    return label;
  };
  currentTimeLabel_ = timeLabel(true);
  overTimeLabel_ = timeLabel(false);
  nameLabel_ = UILabel::create();
  nameLabel_->setFont(UIFont::systemFontOfSize(10));
  nameLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  nameLabel_->setTextAlignment(NSTextAlignment::Center);
  add(nameLabel_);

  trimControl_ = RangeClipper::create();
  trimControl_->setHidden(true);
  trimControl_->setDelegate(std::weak_ptr<RangeClipperDelegate>(self));
  add(trimControl_);

  // Mode items. Their titles get the width they need: the bar's own guess is too short for "Cancel".
  auto fitTitle = [](const std::shared_ptr<UIBarButtonItem>& item) {
    // Width is the measured text at 17 points, rounded up, plus 8. A text 47.3 points wide gives
    // 56.
    item->setWidth(std::ceil(TextMeasurer::current().sizeOfText(item->title(), UIFont::systemFontOfSize(17)).width) + 8);
  };
  // Skip buttons (type 0 back, 1 forward) that show and choose the skip seconds.
  auto skip = [&](long type, void (PlayViewController::*method)()) {
    auto button = AdjustButton::initWithType(type);
    button->addTarget(self, method, UIControlEventTouchUpInside);
    return UIBarButtonItem::itemWithCustomView(button);
  };
  leftRewindButtonItem_ = skip(0, &PlayViewController::leftRewindAction);
  leftForwardButtonItem_ = skip(1, &PlayViewController::leftForwardAction);
  rightRewindButtonItem_ = skip(0, &PlayViewController::rightRewindAction);
  rightForwardButtonItem_ = skip(1, &PlayViewController::rightForwardAction);
  cancelTrimButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Cancel"), UIBarButtonItemStyle::Plain,
                                                         UIBarButtonItem::action(self, &PlayViewController::cancelTrimAction));
  cancelAbRepeatButtonItem_ = UIBarButtonItem::itemWithTitle(
      NSLocalizedString("Cancel"), UIBarButtonItemStyle::Plain,
      UIBarButtonItem::action(self, &PlayViewController::cancelAbRepeatAction));
  cancelSplitButtonItem_ = UIBarButtonItem::itemWithTitle(
      NSLocalizedString("Cancel"), UIBarButtonItemStyle::Plain,
      UIBarButtonItem::action(self, &PlayViewController::cancelSplitAction));
  auto crop = imageButton("crop");
  crop->addTarget(self, &PlayViewController::cropAction, UIControlEventTouchUpInside);
  cropButtonItem_ = UIBarButtonItem::itemWithCustomView(crop);
  auto cut = imageButton("cut");
  cut->addTarget(self, &PlayViewController::cutAction, UIControlEventTouchUpInside);
  cutButtonItem_ = UIBarButtonItem::itemWithCustomView(cut);
  splitButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("SplitAction"), UIBarButtonItemStyle::Plain,
                                                    UIBarButtonItem::action(self, &PlayViewController::splitAction));
  // Image items keep their own size; only these four titled items are measured.
  for (const auto& item : {cancelTrimButtonItem_, cancelAbRepeatButtonItem_, cancelSplitButtonItem_, splitButtonItem_})
    fitTitle(item);

  // Transport.
  playOrPauseButton_ = roundButton("large_bg", "large_play");
  playOrPauseButton_->addTarget(self, &PlayViewController::playOrPauseAction, UIControlEventTouchUpInside);
  playOrPauseButtonItem_ = UIBarButtonItem::itemWithCustomView(playOrPauseButton_);
  // In right-to-left text the arrow images are swapped, so "previous" still points toward the
  // start of the line.
  auto previous = roundButton("small_bg", rtl ? "small_next" : "small_previous");
  previous->addTarget(self, &PlayViewController::previousAction, UIControlEventTouchUpInside);
  previousButtonItem_ = UIBarButtonItem::itemWithCustomView(previous);
  auto next = roundButton("small_bg", rtl ? "small_previous" : "small_next");
  next->addTarget(self, &PlayViewController::nextAction, UIControlEventTouchUpInside);
  nextButtonItem_ = UIBarButtonItem::itemWithCustomView(next);
  rewindButtonItem_ = skip(0, &PlayViewController::rewindAction);
  forwardButtonItem_ = skip(1, &PlayViewController::forwardAction);

  playToolBar_ = Toolbar::create();
  playToolBar_->hideShadow();
  add(playToolBar_);

  volumeSlider_ = VolumeView::create();
  add(volumeSlider_);

  // Options.
  randomButtonItem_ = BarButtonItem::initWithImage(UIImage::imageNamed("random"), UIBarButtonItemStyle::Plain,
                                                   UIBarButtonItem::action(self, &PlayViewController::randomAction));
  repeatButtonItem_ = BarButtonItem::initWithImage(UIImage::imageNamed("repeat"), UIBarButtonItemStyle::Plain,
                                                   UIBarButtonItem::action(self, &PlayViewController::repeatAction));
  repeatButtonItem_->setTip("1");
  speedButtonItem_ = BarButtonItem::initWithTitle("×1", UIBarButtonItemStyle::Plain,
                                                  UIBarButtonItem::action(self, &PlayViewController::speedAction));
  // Without a receiver the item stays null. Every place that uses it checks for that.
  if (Helper::shared().hasReceiver())
    receiverButtonItem_ = BarButtonItem::initWithImage(UIImage::imageNamed("receiver"), UIBarButtonItemStyle::Plain,
                                                       UIBarButtonItem::action(self, &PlayViewController::receiverAction));
  std::weak_ptr<PlayViewController> weak = self;
  // Both the timer icon and the remaining-time title open the same sheet. The closure holds the
  // panel weakly, so these items, which the panel owns, do not keep the panel alive. It passes the
  // tapped item on so that the sheet can be anchored to it.
  auto timing = [weak](UIBarButtonItem& sender) {
    if (auto panel = weak.lock()) panel->timingAction(sender.shared_from_this());
  };
  timingButtonItem_ = BarButtonItem::initWithImage(UIImage::imageNamed("timing_record"), UIBarButtonItemStyle::Plain,
                                                   timing);
  overAutoPauseTimeButtonItem_ =
      UIBarButtonItem::itemWithTitle(Helper::shared().displayTime(0), UIBarButtonItemStyle::Plain, timing);
  optionsToolBar_ = Toolbar::create();
  optionsToolBar_->hideShadow();
  add(optionsToolBar_);

  auto margins = v->layoutMarginsGuide();
  NSLayoutConstraint::activateConstraints({
      lineView_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      lineView_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      lineView_->topAnchor().constraintEqualToAnchor(v->topAnchor()),
      lineView_->heightAnchor().constraintEqualToConstant(0.5),
      doneButton_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      doneButton_->topAnchor().constraintEqualToAnchor(lineView_->bottomAnchor(), 1),
      doneButton_->widthAnchor().constraintEqualToConstant(48),
      doneButton_->heightAnchor().constraintEqualToConstant(32),
      actionToolBar_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      actionToolBar_->trailingAnchor().constraintEqualToAnchor(doneButton_->leadingAnchor()),
      actionToolBar_->topAnchor().constraintEqualToAnchor(doneButton_->topAnchor()),
      actionToolBar_->heightAnchor().constraintEqualToConstant(44),
      progressView_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      progressView_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      progressView_->topAnchor().constraintEqualToAnchor(lineView_->bottomAnchor(), 1),
      progressView_->heightAnchor().constraintEqualToConstant(1),
      playSlider_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      playSlider_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      playSlider_->topAnchor().constraintEqualToAnchor(actionToolBar_->bottomAnchor(), 8),
      currentTimeLabel_->leadingAnchor().constraintEqualToAnchor(playSlider_->leadingAnchor()),
      // The gaps around the time labels keep every row inside the panel's height (the options row
      // last).
      currentTimeLabel_->topAnchor().constraintEqualToAnchor(playSlider_->bottomAnchor(), 12),
      currentTimeLabel_->widthAnchor().constraintEqualToConstant(48),
      overTimeLabel_->trailingAnchor().constraintEqualToAnchor(playSlider_->trailingAnchor()),
      overTimeLabel_->topAnchor().constraintEqualToAnchor(currentTimeLabel_->topAnchor()),
      overTimeLabel_->widthAnchor().constraintEqualToAnchor(currentTimeLabel_->widthAnchor()),
      nameLabel_->leadingAnchor().constraintEqualToAnchor(currentTimeLabel_->trailingAnchor(), 16),
      nameLabel_->trailingAnchor().constraintEqualToAnchor(overTimeLabel_->leadingAnchor(), -16),
      nameLabel_->topAnchor().constraintEqualToAnchor(currentTimeLabel_->topAnchor()),
      nameLabel_->bottomAnchor().constraintEqualToAnchor(currentTimeLabel_->bottomAnchor()),
      trimControl_->leadingAnchor().constraintEqualToAnchor(playSlider_->leadingAnchor()),
      trimControl_->trailingAnchor().constraintEqualToAnchor(playSlider_->trailingAnchor()),
      trimControl_->topAnchor().constraintEqualToAnchor(playSlider_->topAnchor(), -6),
      trimControl_->heightAnchor().constraintEqualToConstant(28),
      playToolBar_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      playToolBar_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      playToolBar_->topAnchor().constraintEqualToAnchor(currentTimeLabel_->bottomAnchor(), 12),
      playToolBar_->heightAnchor().constraintEqualToConstant(64),
      volumeSlider_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      volumeSlider_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      volumeSlider_->topAnchor().constraintEqualToAnchor(playToolBar_->bottomAnchor(), 8),
      volumeSlider_->heightAnchor().constraintEqualToConstant(32),
      optionsToolBar_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      optionsToolBar_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      optionsToolBar_->topAnchor().constraintEqualToAnchor(volumeSlider_->bottomAnchor()),
      optionsToolBar_->heightAnchor().constraintEqualToConstant(44),
  });

  // Builds the first transport and options rows through the same path used when leaving a range
  // mode. Until this runs, the play and options bars have no items.
  endTrim();

  // The closure holds the panel weakly, so the observer neither keeps the panel alive nor reaches
  // a destroyed one.
  themeObserver_ = NSNotificationCenter::defaultCenter().addObserverForName("SettingsThemeDidChange", [weak](auto&) {
    if (auto panel = weak.lock()) panel->themeDidChange();
  });
  // Applies the current theme once, because the notification only reports later changes.
  themeDidChange();
}

void PlayViewController::themeDidChange() {
  const auto& appearance = UIAppearance::shared();
  // Only colours are set here; item sets and layout stay as they are, so this can run in any mode.
  doneButton_->setTintColor(appearance.barBackgroundColor());
  actionToolBar_->setTintColor(appearance.lightBarBackgroundColor());
  optionsToolBar_->setTintColor(appearance.tintColor());
  for (const auto& label : {currentTimeLabel_, overTimeLabel_, nameLabel_})
    label->setTextColor(appearance.lightBarBackgroundColor());
  for (const auto& item : {playOrPauseButtonItem_, previousButtonItem_, nextButtonItem_})
    item->customView()->setTintColor(appearance.barBackgroundColor());
  for (const auto& item : {cropButtonItem_, cutButtonItem_}) item->customView()->setTintColor(appearance.tintColor());
  overAutoPauseTimeButtonItem_->setTintColor(appearance.tintColor());
  // The remaining sleep time is shown in the time font, smaller than the bar's own titles.
  overAutoPauseTimeButtonItem_->setTitleTextAttributes(
      UIBarButtonItem::TitleTextAttributes{appearance.tintColor(), UIFont::fontWithName(appearance.timeFontName(), 12)},
      UIControlStateNormal);
}

// --- Action bar ---

void PlayViewController::setActionItems() {
  // The bar is rebuilt from new items each time, so it can be called again whenever the playlists
  // flag changes.
  auto self = std::static_pointer_cast<PlayViewController>(shared_from_this());
  auto item = [&](const char* image, void (PlayViewController::*method)()) {
    return UIBarButtonItem::itemWithImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                          UIBarButtonItem::action(self, method));
  };
  // Share always comes first. Each following action is followed by a flexible space, so the icons
  // spread evenly.
  Items items{item("share", &PlayViewController::shareAction), flex()};
  if (playlistsMode_) {
    for (auto [image, method] : {std::pair{"up", &PlayViewController::upAction},
                                 std::pair{"down", &PlayViewController::downAction},
                                 std::pair{"remove", &PlayViewController::removeAction}})
      items.insert(items.end(), {item(image, method), flex()});
  } else {
    for (auto [image, method] : {std::pair{"edit", &PlayViewController::renameAction},
                                 std::pair{"action", &PlayViewController::operateAction},
                                 std::pair{"trash_action", &PlayViewController::trashAction}})
      items.insert(items.end(), {item(image, method), flex()});
  }
  actionToolBar_->setItems(items);
}

void PlayViewController::sendAction(PlayViewAction action) {
  auto item = currentItem();
  // The current item is read once and may be null; the delegate receives it as it is.
  tell([&](PlayViewControllerDelegate& d) { d.playingItem(this, item, action); });
}
void PlayViewController::shareAction() { sendAction(PlayViewActionShare); }
void PlayViewController::renameAction() { sendAction(PlayViewActionRename); }
void PlayViewController::operateAction() { sendAction(PlayViewActionOperate); }
void PlayViewController::trashAction() { sendAction(PlayViewActionTrash); }
void PlayViewController::upAction() { sendAction(PlayViewActionUp); }
void PlayViewController::downAction() { sendAction(PlayViewActionDown); }
void PlayViewController::removeAction() { sendAction(PlayViewActionRemove); }

void PlayViewController::doneAction() {
  // Holds the panel alive while the delegate runs, since the delegate may release its last
  // reference before the panel is hidden.
  auto protector = shared_from_this();
  tell([&](PlayViewControllerDelegate& d) { d.playViewControllerWillHide(this); });
  ControllerFactory::mainViewController()->hidePlayView(true);
}

// --- Modes set by other screens ---

void PlayViewController::setPlaylistsMode(bool playlistsMode) {
  const bool was = playlistsMode_;
  playlistsMode_ = playlistsMode;
  // Only a change of mode saves or restores: a second YES would otherwise save the forced mode as
  // the user's, and a second NO would undo a repeat mode chosen since.
  if (playlistsMode && !was) {
    // Saves the user's own repeat mode so that leaving playlists mode can put it back.
    playRepeatMode_ = repeatMode();
    // Playlists need a list mode. Any other mode is replaced by playing the list once; a list mode
    // already chosen is kept.
    if (playRepeatMode_ != PlayerRepeatModeListOnce && playRepeatMode_ != PlayerRepeatModeList)
      repeatWithMode(PlayerRepeatModeListOnce);
  } else if (!playlistsMode && was) {
    // Restores the saved mode only when it differs, so the button and center are not reset for
    // nothing.
    if (playRepeatMode_ != repeatMode()) repeatWithMode(playRepeatMode_);
  }
  setActionItems();
}

void PlayViewController::updateNameIfNeed() {
  auto item = currentItem();
  std::string name = item ? item->displayFilename() : std::string();
  // Sets the text only when it changed; with no current item the name becomes empty.
  if (!fixedIsEqualToString(nameLabel_->text(), name)) nameLabel_->setText(name);
}

// --- Shared player options ---

bool PlayViewController::isRandom() const { return center()->isRandom(); }
void PlayViewController::setIsRandom(bool isRandom) { center()->setIsRandom(isRandom); }
PlayerRepeatMode PlayViewController::repeatMode() const { return center()->repeatMode(); }
void PlayViewController::setRepeatMode(PlayerRepeatMode mode) { center()->setRepeatMode(mode); }
float PlayViewController::speed() const { return center()->rate(); }
void PlayViewController::setSpeed(float speed) { center()->setRate(speed); }
bool PlayViewController::isReceiver() const { return center()->isReceiver(); }
void PlayViewController::setIsReceiver(bool isReceiver) { center()->setIsReceiver(isReceiver); }

// --- Transport ---

void PlayViewController::setNormalPlayItems() {
  playToolBar_->setItems({previousButtonItem_, flex(), rewindButtonItem_, flex(), playOrPauseButtonItem_, flex(),
                          forwardButtonItem_, flex(), nextButtonItem_});
}

void PlayViewController::playOrPauseAction() {
  auto c = center();
  if (c->isPlaying())
    c->pause();
  else
    c->play();
}
void PlayViewController::previousAction() { center()->previousItem(); }
void PlayViewController::nextAction() { center()->nextItem(); }
void PlayViewController::rewindAction() { center()->rewindSeconds(); }
void PlayViewController::forwardAction() { center()->forwardSeconds(); }

// --- Slider ---

std::optional<std::string> PlayViewController::stringForValue(MarkerScrubber&, float value) {
  // The slider shows its thumb position in the same time format as the labels.
  return Helper::shared().displayTime(value);
}

void PlayViewController::playSliderTouchDown() {
  auto c = center();
  // Remembers whether playback was running, so releasing the slider resumes only in that case.
  needReplay_ = c->isPlaying();
  if (needReplay_) c->pause();
}

void PlayViewController::playSliderTouchUp() {
  auto c = center();
  // The position jumps once, on release, rather than on every value change while dragging.
  c->setCurrentTime(playSlider_->value());
  if (needReplay_) c->play();
  needReplay_ = false;
}

void PlayViewController::sliderNeedPlayAtTime(double time) {
  auto c = center();
  c->setCurrentTime(time);
  // Unlike releasing the slider, this always starts playback, even from pause.
  c->play();
}

void PlayViewController::updateMarkerButton() {
  auto item = currentItem();
  const bool supported = item && item->supportMarkers();
  playSlider_->setIsShowMarkersButton(supported);
  // The slider gets its own copy of the file's markers, or null when the format has none. This
  // also hides the markers button.
  markers_ = supported ? std::make_shared<std::vector<MarkerItem>>(item->markers()) : nullptr;
  playSlider_->setMarkers(markers_);
}

void PlayViewController::sliderMaxButtonDidTouch(MarkerScrubber&) {
  const double value = playSlider_->value();
  // A marker exactly at the start or end of the recording is refused.
  if (nearlyEqual(value, playSlider_->minimumValue()) || nearlyEqual(value, playSlider_->maximumValue())) return;
  // The marker uses the player's position, not the slider's value.
  const double time = center()->currentTime();
  if (isSplit_) {
    // Split markers are appended in the order they are added; splitAction sorts them.
    if (!splitMarkers_) splitMarkers_ = std::make_shared<std::vector<MarkerItem>>();
    MarkerItem marker;
    marker.setTime(time);
    splitMarkers_->push_back(marker);
    playSlider_->setSplitMarkers(splitMarkers_);
    splitButtonItem_->setEnabled(true);
    showConfirmation(NSLocalizedString("SplitAction"), true);
    return;
  }
  auto item = currentItem();
  if (!item || !item->supportMarkers()) return;
  // The new marker is added to a fresh copy of the file's current markers, then the whole list is
  // written back.
  auto list = std::make_shared<std::vector<MarkerItem>>(item->markers());
  MarkerItem marker;
  marker.setTime(time);
  list->push_back(marker);
  const bool written = item->setMarkers(*list);
  // After a failed write the file kept its old markers: show those, and say the marker was not saved.
  markers_ = written ? list : std::make_shared<std::vector<MarkerItem>>(item->markers());
  playSlider_->setMarkers(markers_);
  showConfirmation(NSLocalizedString(written ? "NewTag" : "NewTagFailed"), written);
}

void PlayViewController::sliderNeedNeedUpdateTags(MarkerScrubber& slider) {
  auto item = currentItem();
  auto list = slider.markers();
  if (!item || !list) return;
  if (item->setMarkers(*list)) {
    slider.setMarkers(list);  // sorted by the write
    return;
  }
  // The file kept its markers: the slider shows them again instead of the edit that was lost.
  markers_ = std::make_shared<std::vector<MarkerItem>>(item->markers());
  slider.setMarkers(markers_);
  showConfirmation(NSLocalizedString("TagsNotSaved"), false);
}

void PlayViewController::sliderMinButtonDidTouch(MarkerScrubber&) {
  auto c = center();
  // The range starts as the whole recording, from 0 to the player's duration; the user then
  // narrows it with the range control.
  c->setATime(0);
  c->setBTime(c->duration());
  setIsAbRepeat(true);
}

void PlayViewController::sliderNeedNeedUpdateSplit(MarkerScrubber&) {
  // The split button is usable only while at least one split marker exists.
  splitButtonItem_->setEnabled(splitMarkers_ && !splitMarkers_->empty());
}

void PlayViewController::showConfirmation(const std::string& text, bool success) {
  auto label = UILabel::create();
  label->setText(text);
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::boldSystemFontOfSize(16));
  // The label gets its measured width plus 6 and a height of 24.
  label->setFrame(CGRectMake(0, 0, label->intrinsicContentSize().width + 6, 24));
  auto image = std::make_shared<UIImageView>(UIImage::imageNamed(success ? "success" : "error"));
  image->setFrame(CGRectMake(0, 30, 32, 32));
  const auto& appearance = UIAppearance::shared();
  image->setTintColor(success ? appearance.successTintColor() : appearance.warningTintColor());
  const CGFloat width = std::max(label->frame().size.width, image->frame().size.width);
  // The wider of label and icon sets the view's width, and both are centred in it. A 100-point
  // label gives a width of 100 and puts the icon at x 34; a 20-point label gives a width of 32 and
  // puts the label at x 6. The icon sits 30 points down, which makes the view 62 points high.
  label->setFrame(CGRectMake(width / 2 - label->frame().size.width / 2, 0, label->frame().size.width, 24));
  image->setFrame(CGRectMake(width / 2 - 16, 30, 32, 32));
  auto composition = HUDCustomView::create(CGRectMake(0, 0, width, 62));
  composition->setAutoresizesSubviews(false);
  composition->addSubview(label);
  composition->addSubview(image);

  auto root = ControllerFactory::rootViewController()->view();
  auto hud = ProgressHUD::showHUDAddedTo(root, true);
  // Colours are taken from the HUD's own label after it exists, so the text matches the HUD style.
  // A success icon takes the same colour; an error icon keeps the warning tint.
  label->setTextColor(hud->label()->textColor());
  if (success) image->setTintColor(hud->label()->textColor());
  hud->setMode(ProgressHUDMode::CustomView);
  hud->setCustomView(composition);
  hud->setRemoveFromSuperViewOnHide(true);
  // The HUD hides itself after one second and is then removed.
  hud->hideAnimated(true, 1.0);
  markerHUD_ = hud;
}

// --- Player events ---

void PlayViewController::refreshShortcuts() { ControllerFactory::refreshshortcutItems(false); }

void PlayViewController::playerDidPlay(PlayerBase* player) {
  auto protector = shared_from_this();
  // The button now shows pause, because the next tap pauses.
  playOrPauseButton_->setImage(UIImage::imageNamed("large_pause"), UIControlStateNormal);
  // Marks the item read only on its first play and asks the delegate to redraw it once.
  if (auto item = currentItem(); item && !item->isRead()) {
    item->setIsRead(true);
    tell([&](PlayViewControllerDelegate& d) { d.playingItemNeedReload(this, item); });
  }
  tell([&](PlayViewControllerDelegate& d) { d.playerDidPlay(player); });
  refreshShortcuts();
}

void PlayViewController::playerDidPause(PlayerBase* player) {
  auto protector = shared_from_this();
  // Clears the level meter, which only updates during playback.
  progressView_->setProgress(0);
  playOrPauseButton_->setImage(UIImage::imageNamed("large_play"), UIControlStateNormal);
  tell([&](PlayViewControllerDelegate& d) { d.playerDidPause(player); });
  refreshShortcuts();
}

void PlayViewController::playerDidStop(PlayerBase* player) {
  auto protector = shared_from_this();
  tell([&](PlayViewControllerDelegate& d) { d.playerDidStop(player); });
  refreshShortcuts();
}

void PlayViewController::playerDidFinishPlaying(PlayerBase* player) {
  auto protector = shared_from_this();
  tell([&](PlayViewControllerDelegate& d) { d.playerDidFinishPlaying(player); });
  // A finished recording is the moment the review prompt may appear.
  askForReview();
  refreshShortcuts();
}

void PlayViewController::playerCannotPlay(PlayerBase*, const std::string& reason) {
  auto protector = shared_from_this();
  // One message at a time: another press that fails while it shows adds none.
  if (auto shown = cannotPlayAlert_.lock(); shown && shown->presentingViewController()) return;
  auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedString("PlaybackFailed"), reason,
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, {}));
  // The alert is held weakly: once dismissed and released, the next failure shows a new one.
  cannotPlayAlert_ = alert;
  ControllerFactory::presentViewController(alert, true);
}

void PlayViewController::playerCurrentIndexDidChange(PlayerBase* player) {
  auto protector = shared_from_this();
  // The player dropped the range when another recording came: the mode goes with it.
  if (isAbRepeat_ && !center()->isAbRepeatON()) setIsAbRepeat(false);
  // The name, markers and time labels follow the new item before the delegate hears of the change.
  updateNameIfNeed();
  updateMarkerButton();
  updateTimeLabels();
  auto item = currentItem();
  tell([&](PlayViewControllerDelegate& d) { d.playingItemDidChange(this, item); });
  tell([&](PlayViewControllerDelegate& d) { d.playerCurrentIndexDidChange(player); });
}

void PlayViewController::updateTimeLabels() {
  auto c = center();
  // A duration the player cannot tell yet is no length: show the elapsed time only.
  updateTimeLabels(c->currentTime(), std::max(0.0, c->duration()));
}

void PlayViewController::updateTimeLabels(double current, double duration) {
  currentTimeLabel_->setText(Helper::shared().displayTime(current));
  // The remaining time is negative or zero. At 30 s of 90 s it shows −60 s, and once the position
  // passes the end it shows 0.
  overTimeLabel_->setText(Helper::shared().displayTime(std::min(0.0, current - duration)));
}

void PlayViewController::playerNeedUpdateStatus(PlayerBase* player) {
  auto protector = shared_from_this();
  auto c = center();
  const float level = c->averagePower();
  // The meter shows the average power read from the center on this tick.
  progressView_->setProgress(level);
  if (auto peek = effectViewController()) peek->setEffectValue(level);
  // Each of the player's values takes its lock: read once a tick.
  const double current = c->currentTime();
  const double duration = std::max(0.0, c->duration());
  // The slider's range follows the player's length on every tick, so a length the player learns
  // late still reaches the slider.
  playSlider_->setMaximumValue(float(duration));
  playSlider_->setValue(float(current));
  updateTimeLabels(current, duration);
  tell([&](PlayViewControllerDelegate& d) { d.playerNeedUpdateStatus(player); });

  // The player knows the real length better than the stored value: keep it, once per change.
  auto item = currentItem();
  const double maximum = playSlider_->maximumValue();
  if (item && maximum > 0 && std::fabs(maximum - item->duration()) >= DBL_EPSILON) {
    item->setDuration(maximum);
    tell([&](PlayViewControllerDelegate& d) { d.playingItemNeedReload(this, item); });
  }

  // The range modes follow the position.
  if (isTrimming_) {
    // At the right edge the player pauses and jumps back to the left edge without a status update.
    // Between the edges the control's value follows. Before the left edge nothing moves.
    if (current >= trimControl_->rightValue()) {
      c->pause();
      c->setCurrentTimeNotUpdateStatus(trimControl_->leftValue());
    } else if (current >= trimControl_->leftValue()) {
      trimControl_->setValue(current);
    }
  } else if (isAbRepeat_) {
    // In A-B mode the control's value follows the position; the player handles the repeating
    // itself.
    trimControl_->setValue(current);
  }
}

void PlayViewController::playerNeedUpdateAutoPause(PlayerBase*) {
  // The trimming options row has no timer item to update.
  if (isTrimming_) return;
  auto c = center();
  // While the timer runs, only the title changes. Once it stops, the row is rebuilt so that the
  // timer icon replaces the remaining time.
  if (c->isAutoPauseTimeON())
    overAutoPauseTimeButtonItem_->setTitle(Helper::shared().displayTime(c->overAutoPauseTime()));
  else
    updateOptionsToolBarItems();
}

// --- Modes ---

void PlayViewController::setIsTrimming(bool isTrimming) {
  // The center is told before the equality check, so a repeated call still sets whether it ignores
  // the repeat mode.
  center()->setIgnoreRepeatMode(isTrimming);
  if (isTrimming == isTrimming_) return;
  isTrimming_ = isTrimming;
  if (isTrimming)
    beginTrim();
  else
    endTrim();
}

void PlayViewController::setIsAbRepeat(bool isAbRepeat) {
  if (isAbRepeat == isAbRepeat_) return;
  isAbRepeat_ = isAbRepeat;
  if (isAbRepeat) {
    // The player's A and B times are not set here; the caller sets them beforehand, as the min
    // button does.
    beginTrim();
  } else {
    // The player's range is cleared before the controls go back to normal.
    center()->offAbRepeat();
    endTrim();
  }
}

void PlayViewController::setIsSplit(bool isSplit) {
  if (isSplit == isSplit_) return;
  isSplit_ = isSplit;
  if (isSplit)
    beginSplit();
  else
    endSplit();
}

void PlayViewController::beginTrim() {
  // A length the library does not know (−1) is no length: the player's, once it knows it, else 0.
  double length = 0;
  // For a known length of 180 s the control gets 180. For −1 it gets the player's length, or 0
  // while that is still negative.
  if (auto item = currentItem()) length = item->duration() >= 0 ? item->duration() : std::max(0.0, center()->duration());
  trimControl_->setLength(length);
  // Crop and cut stay off until the range is narrowed; checkButtonEnabled turns them on.
  cropButtonItem_->setEnabled(false);
  cutButtonItem_->setEnabled(false);
  playSlider_->setHidden(true);
  trimControl_->setHidden(false);
  // The skip buttons move the range's edges, not the position.
  playToolBar_->setItems({leftRewindButtonItem_, flex(), leftForwardButtonItem_, flex(), playOrPauseButtonItem_, flex(),
                          rightRewindButtonItem_, flex(), rightForwardButtonItem_});
  updateOptionsToolBarItems();
}

void PlayViewController::endTrim() {
  trimControl_->setHidden(true);
  playSlider_->setHidden(false);
  setNormalPlayItems();
  updateOptionsToolBarItems();
}

void PlayViewController::beginSplit() {
  if (!splitMarkers_) splitMarkers_ = std::make_shared<std::vector<MarkerItem>>();
  splitMarkers_->clear();
  playSlider_->setSplitMarkers(splitMarkers_);
  // Leaving A-B mode calls endTrim, which sets the normal rows. This must happen before the split
  // rows below are set, or they would be replaced.
  setIsAbRepeat(false);
  playSlider_->setIsShowSplitButton(true);
  splitButtonItem_->setEnabled(false);
  playToolBar_->setItems({rewindButtonItem_, flex(), playOrPauseButtonItem_, flex(), forwardButtonItem_});
  updateOptionsToolBarItems();
}

void PlayViewController::endSplit() {
  if (splitMarkers_) splitMarkers_->clear();
  // The emptied list is passed back, so the slider drops its split marks.
  playSlider_->setSplitMarkers(splitMarkers_);
  playSlider_->setIsShowSplitButton(false);
  // endTrim restores the slider and normal transport. isSplit_ is already false here, so the
  // options row takes the normal branch.
  endTrim();
}

void PlayViewController::checkButtonEnabled() {
  // The range is the whole recording when it starts at 0 and ends at the length. With length 120,
  // left 0 and right 120 both buttons turn off; moving left to 5 turns them on.
  const bool whole = std::fabs(trimControl_->leftValue()) < DBL_EPSILON &&
                     std::fabs(trimControl_->rightValue() - trimControl_->length()) < DBL_EPSILON;
  cropButtonItem_->setEnabled(!whole);
  cutButtonItem_->setEnabled(!whole);
}

void PlayViewController::trimControlWillChangeValue(RangeClipper&) { center()->pause(); }

void PlayViewController::trimControlDidChangeValue(RangeClipper& control, bool playLeft, bool playRight) {
  auto c = center();
  if (isAbRepeat_) {
    // In A-B mode the player's repeat range follows each edit of the control.
    c->setATime(control.leftValue());
    c->setBTime(control.rightValue());
  }
  // Without an edge flag, playback restarts at the control's own value.
  double start = control.value();
  if (playLeft)
    start = control.leftValue();
  else if (playRight)
    start = std::max(control.leftValue(), control.rightValue() - double(Settings::shared().rewindSeconds()));
  c->setCurrentTime(start);
  c->play();
  checkButtonEnabled();
}

void PlayViewController::leftRewindAction() {
  // Each skip button goes through the same pause, change and resume steps as dragging the control.
  // The flags tell which edge moved.
  trimControlWillChangeValue(*trimControl_);
  trimControl_->leftMinusSec(double(Settings::shared().rewindSeconds()));
  trimControlDidChangeValue(*trimControl_, true, false);
}
void PlayViewController::leftForwardAction() {
  trimControlWillChangeValue(*trimControl_);
  trimControl_->leftPlusSec(double(Settings::shared().forwardSeconds()));
  trimControlDidChangeValue(*trimControl_, true, false);
}
void PlayViewController::rightRewindAction() {
  trimControlWillChangeValue(*trimControl_);
  trimControl_->rightMinusSec(double(Settings::shared().rewindSeconds()));
  trimControlDidChangeValue(*trimControl_, false, true);
}
void PlayViewController::rightForwardAction() {
  trimControlWillChangeValue(*trimControl_);
  trimControl_->rightPlusSec(double(Settings::shared().forwardSeconds()));
  trimControlDidChangeValue(*trimControl_, false, true);
}

void PlayViewController::trimWithCut(bool cut) {
  auto item = currentItem();
  if (!item) return;
  // The editor depends on the file's format; a format with none is logged and nothing happens.
  auto editor = Editor::createInstanceWithFormat(item->format());
  if (!editor) {
    NSLog("No editor for the format of %@", item->fullPath());
    return;
  }
  // The editor receives the range's edges. With cut set the editor is marked to cut; otherwise it
  // is left as created.
  editor->setStartTime(trimControl_->leftValue());
  editor->setEndTime(trimControl_->rightValue());
  if (cut) editor->setIsCut(true);
  // The edit runs as a trim job on this one item.
  EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeTrim, {item});
}

void PlayViewController::splitAction() {
  auto item = currentItem();
  // Nothing is split without an item and at least one marker.
  if (!item || !splitMarkers_ || splitMarkers_->empty()) return;
  std::vector<double> times;
  for (const auto& m : *splitMarkers_) times.push_back(m.time());
  // Markers are kept in the order added, so the times are sorted before they reach the editor.
  std::sort(times.begin(), times.end());
  auto editor = Editor::createInstanceWithFormat(item->format());
  if (!editor) {
    NSLog("No editor for the format of %@", item->fullPath());
    return;
  }
  editor->setSplitTimes(times);
  EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeSplit, {item});
}

// --- Options bar ---

void PlayViewController::sharedOptionsItems(Items& items) {
  // The shared tail of the options row: speed, then the receiver if there is one, then the timer.
  items.push_back(speedButtonItem_);
  items.push_back(flex());
  if (receiverButtonItem_) items.insert(items.end(), {receiverButtonItem_, flex()});
  // A running timer shows its remaining time in place of the timer icon.
  items.push_back(center()->isAutoPauseTimeON() ? std::shared_ptr<UIBarButtonItem>(overAutoPauseTimeButtonItem_)
                                                : std::shared_ptr<UIBarButtonItem>(timingButtonItem_));
}

void PlayViewController::updateOptionsToolBarItems() {
  Items items;
  // Trimming takes precedence over A-B repeat and A-B over split. The normal row with repeat and
  // shuffle appears only when none is set.
  if (isTrimming_) {
    items = {fixed(), cancelTrimButtonItem_, flex(), cropButtonItem_, cutButtonItem_};
  } else if (isAbRepeat_) {
    items = {fixed(), cancelAbRepeatButtonItem_, flex()};
    sharedOptionsItems(items);
  } else if (isSplit_) {
    items = {fixed(), cancelSplitButtonItem_, flex(), speedButtonItem_, flex()};
    if (receiverButtonItem_) items.insert(items.end(), {receiverButtonItem_, flex()});
    items.insert(items.end(), {splitButtonItem_, fixed()});
  } else {
    items = {repeatButtonItem_, flex(), randomButtonItem_, flex()};
    sharedOptionsItems(items);
  }
  // Sets the remaining-time title now, so the item does not show an old value until the next timer
  // tick.
  if (center()->isAutoPauseTimeON())
    overAutoPauseTimeButtonItem_->setTitle(Helper::shared().displayTime(center()->overAutoPauseTime()));
  optionsToolBar_->setItems(items);
}

void PlayViewController::randomAction() {
  // Reads the center's state rather than the button's, so the toggle follows changes made
  // elsewhere.
  const bool random = !center()->isRandom();
  center()->setIsRandom(random);
  randomButtonItem_->setSelected(random);
}

void PlayViewController::receiverAction() {
  const bool receiver = !center()->isReceiver();
  center()->setIsReceiver(receiver);
  if (receiverButtonItem_) receiverButtonItem_->setSelected(receiver);
}

void PlayViewController::repeatAction() {
  PlayerRepeatMode mode;
  // Cycles None → One → ListOnce → List, and any other mode goes back to None.
  switch (center()->repeatMode()) {
    case PlayerRepeatModeNone: mode = PlayerRepeatModeOne; break;
    case PlayerRepeatModeOne: mode = PlayerRepeatModeListOnce; break;
    case PlayerRepeatModeListOnce: mode = PlayerRepeatModeList; break;
    default: mode = PlayerRepeatModeNone; break;
  }
  repeatWithMode(mode);
}

void PlayViewController::repeatWithMode(PlayerRepeatMode mode) {
  center()->setRepeatMode(mode);
  // The "1" tip marks None and One. The button is selected for One and List, so the four modes
  // look different: None unselected with 1, One selected with 1, ListOnce plain, List selected.
  repeatButtonItem_->setTip(mode == PlayerRepeatModeNone || mode == PlayerRepeatModeOne ? "1" : "");
  repeatButtonItem_->setSelected(mode == PlayerRepeatModeOne || mode == PlayerRepeatModeList);
}

void PlayViewController::speedAction() {
  auto chooser = PlaybackSpeedPopover::create();
  chooser->setDelegate(std::weak_ptr<PlaybackSpeedPopoverDelegate>(
      std::static_pointer_cast<PlayViewController>(shared_from_this())));
  // The chooser is anchored to the speed item's view when it is shown as a popover.
  if (auto popover = chooser->popoverPresentationController()) {
    auto anchor = speedButtonItem_->customView();
    popover->setSourceView(anchor);
    popover->setSourceRect(anchor->bounds());
  }
  chooser->showWithSpeed(center()->rate());
}

void PlayViewController::speedDidChange(PlaybackSpeedPopover&, float speed) {
  auto c = center();
  c->setRate(speed);
  // Rounded to two decimals through text written and read without any locale (a decimal comma
  // would otherwise cut 0.85 to 0).
  char text[32];
  float rounded = speed;
  // Keeps two decimals: 0.8333 becomes "0.83" and is read back as 0.83. If writing fails, the
  // unrounded speed is shown.
  auto written = std::to_chars(text, text + sizeof text, speed, std::chars_format::fixed, 2);
  if (written.ec == std::errc()) std::from_chars(text, written.ptr, rounded);
  speedButtonItem_->setTitle("×" + Helper::shared().displayFloat(rounded));
  // The button is highlighted at any speed other than 1.
  speedButtonItem_->setSelected(speed != 1.0f);
  // Picking a speed also starts playback when paused.
  if (!c->isPlaying()) c->play();
}

void PlayViewController::timingAction(const std::shared_ptr<UIBarButtonItem>& sender) {
  auto sheet = UIAlertController::alertControllerWithTitle(NSLocalizedString("StopPlayback"), "",
                                                           UIAlertControllerStyle::ActionSheet);
  std::weak_ptr<PlayViewController> weak = std::static_pointer_cast<PlayViewController>(shared_from_this());
  // "Off" is offered only while a timer runs.
  if (center()->isAutoPauseTimeON())
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Off"), UIAlertActionStyle::Default,
                                                    [](UIAlertAction&) { PlayingCenter::shared()->offAutoPause(); }));
  for (const auto& choice : kSleepChoices) {
    // The seconds are copied into each action, so a tap on "5" sets 299 s.
    const double seconds = choice.seconds;
    sheet->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedStringWithFormat("InMinutesFormat", Helper::shared().displayInteger(choice.minutes)),
        UIAlertActionStyle::Default, [weak, seconds](UIAlertAction&) {
          if (auto panel = weak.lock()) panel->autoPauseWithTime(seconds);
        }));
  }
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
  // On iPad the sheet is a popover anchored to the tapped item's view, or to the item itself when
  // it has no view. Elsewhere it is presented as an action sheet.
  if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) {
    sheet->setModalPresentationStyle(UIModalPresentationStyle::Popover);
    if (auto popover = sheet->popoverPresentationController()) {
      if (auto anchor = sender ? sender->view() : nullptr) {
        popover->setSourceView(anchor);
        popover->setSourceRect(anchor->bounds());
      } else if (sender) {
        popover->setBarButtonItem(sender);
      }
    }
  }
  ControllerFactory::presentViewController(sheet, true);
}

void PlayViewController::autoPauseWithTime(double seconds) {
  center()->setAutoPauseTime(seconds);
  // The row is rebuilt so that the remaining-time item replaces the timer icon.
  updateOptionsToolBarItems();
}

// --- Review prompt ---

void PlayViewController::askForReview() {
  auto& settings = Settings::shared();
  // Rating is offered only where a review address is configured; the prompt waits for a moment
  // when nothing else is presented (an open popover or sheet keeps the user's attention).
  if (!settings.canRate()) return;
  if (auto top = ControllerFactory::presentedViewController(); top && top->presentingViewController()) return;
  // A user who chose "No thanks" where in-app rating is valid gets no alert; Settings decides
  // whether to ask by count instead.
  if (settings.inAppRateValid() && settings.isNoThanks()) {
    settings.rateIfNeedAfterCount();
    return;
  }
  // Once rated or postponed, the alert is not shown again.
  if (settings.isReviewed() || settings.isReviewCancelled()) return;
  auto alert = UIAlertController::alertControllerWithTitle("✎ ★★★★★", settings.formattedRateIntro(),
                                                           UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Rate"), UIAlertActionStyle::Default,
                                                  [](UIAlertAction&) { Settings::shared().gotoReview("Play"); }));
  alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("NoThanks"), UIAlertActionStyle::Default,
                                                  [](UIAlertAction&) {
                                                    // "No thanks" also counts as reviewed, so the alert
                                                    // is not shown again.
                                                    Settings::shared().setIsNoThanks(true);
                                                    Settings::shared().setIsReviewed(true);
                                                  }));
  alert->addAction(UIAlertAction::actionWithTitle(
      NSLocalizedString("Later"), UIAlertActionStyle::Cancel, [](UIAlertAction&) {
        Settings::shared().setIsReviewCancelled(true);
        // Postponing also posts a notification, so other screens can react.
        NSNotificationCenter::defaultCenter().postNotificationName(SettingsReviewCancelled);
      }));
  ControllerFactory::presentViewController(alert, true);
}
