#pragma once
// The playback panel in the main container's bottom area: the action bar, the position slider with
// the recording's markers, the times and name, the level, the transport bar, the volume row and the
// options bar (repeat, random order, speed, earpiece, sleep timer). It turns into a small editor in
// its trim, A-B repeat and split modes, whose jobs go to the edit-job runner.
//
// One panel for the process (ControllerFactory::playViewController). It is the shared player's only
// delegate: each player event updates the panel first and is then handed to the list on screen
// (the panel's delegate). After a natural end of playback it may ask the user to rate the app.
//
// Main thread only; the player's events arrive from its timers on the main run loop.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/PlayerBase.h"
#include "audio/PlayerCneterDelegate.h"
#include "library/MarkerItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIViewController.h"
#include "screens/MarkerScrubber.h"
#include "screens/PlaybackSpeedPopoverDelegate.h"
#include "screens/PlayViewControllerDelegate.h"
#include "screens/RangeClipper.h"

class BarButtonItem;
class EffectViewController;
class LineView;
class PlayingCenter;
class ProgressHUD;
class UIAlertController;
class RecordItem;
class Toolbar;
class UIBarButtonItem;
class UIButton;
class UILabel;
class ProgressView;
class UIView;
class VolumeView;

class PlayViewController : public UIViewController,
                           public PlayerCneterDelegate,
                           public MarkerScrubberDataSource,
                           public MarkerScrubberDelegate,
                           public RangeClipperDelegate,
                           public PlaybackSpeedPopoverDelegate {
 public:

  // Builds the panel and registers it as the shared player's delegate.
  static std::shared_ptr<PlayViewController> create();
  PlayViewController() = default;
  ~PlayViewController() override;

  // --- Called by other screens ---
  std::shared_ptr<PlayViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PlayViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  bool playlistsMode() const { return playlistsMode_; }
  // YES keeps the user's repeat mode and forces "play the list once" unless a list mode is on; NO
  // gives the kept mode back. A second YES keeps the mode saved by the first.
  void setPlaylistsMode(bool playlistsMode);
  bool isTrimming() const { return isTrimming_; }
  void setIsTrimming(bool isTrimming);
  bool isAbRepeat() const { return isAbRepeat_; }
  void setIsAbRepeat(bool isAbRepeat);
  bool isSplit() const { return isSplit_; }
  void setIsSplit(bool isSplit);
  void updateNameIfNeed();

  // --- The shared player's options (no storage of their own) ---
  bool isRandom() const;
  void setIsRandom(bool isRandom);
  PlayerRepeatMode repeatMode() const;
  void setRepeatMode(PlayerRepeatMode mode);
  float speed() const;
  void setSpeed(float speed);
  bool isReceiver() const;
  void setIsReceiver(bool isReceiver);

  // --- Actions (buttons and bar items) ---
  void doneAction();
  void shareAction();
  void renameAction();
  void operateAction();
  void trashAction();
  void upAction();
  void downAction();
  void removeAction();
  void playOrPauseAction();
  void previousAction();
  void nextAction();
  void rewindAction();
  void forwardAction();
  void playSliderTouchDown();
  void playSliderValueChanged() {}
  void playSliderTouchUp();

  // --- Marker slider ---
  std::optional<std::string> stringForValue(MarkerScrubber& slider, float value) override;
  // The marker button: a marker (or, in split mode, a split point) at the position.
  void sliderMaxButtonDidTouch(MarkerScrubber& slider) override;
  // The A-B button: loop the whole recording and enter A-B mode.
  void sliderMinButtonDidTouch(MarkerScrubber& slider) override;
  void sliderNeedPlayAtTime(double time) override;
  // The slider renamed or deleted a marker: write its list into the item.
  void sliderNeedNeedUpdateTags(MarkerScrubber& slider) override;
  void sliderNeedNeedUpdateSplit(MarkerScrubber& slider) override;

  // --- Range control ---
  void trimControlWillChangeValue(RangeClipper& control) override;
  void trimControlDidChangeValue(RangeClipper& control, bool playLeft, bool playRight) override;
  void leftRewindAction();
  void leftForwardAction();
  void rightRewindAction();
  void rightForwardAction();

  // --- Modes ---
  void cancelTrimAction() { setIsTrimming(false); }
  void cancelAbRepeatAction() { setIsAbRepeat(false); }
  void cancelSplitAction() { setIsSplit(false); }
  void cropAction() { trimWithCut(false); }
  void cutAction() { trimWithCut(true); }
  void splitAction();

  // --- Options bar, sleep timer ---
  void randomAction();
  void repeatAction();
  void speedAction();
  void receiverAction();
  void timingAction(const std::shared_ptr<UIBarButtonItem>& sender);
  void updateOptionsToolBarItems();
  void repeatWithMode(PlayerRepeatMode mode);
  void autoPauseWithTime(double seconds);
  // The speed chooser reported a new speed.
  void speedDidChange(PlaybackSpeedPopover& popover, float speed) override;

  // --- Peek ---
  // The peek preview while it is on screen, held weakly; it gets the player's level at each
  // status update.
  std::shared_ptr<EffectViewController> effectViewController() const { return effectViewController_.lock(); }
  void setEffectViewController(std::weak_ptr<EffectViewController> controller) {
    effectViewController_ = std::move(controller);
  }

  // --- PlayerCneterDelegate ---
  void playerDidPlay(PlayerBase* player) override;
  void playerDidPause(PlayerBase* player) override;
  void playerDidStop(PlayerBase* player) override;
  void playerDidFinishPlaying(PlayerBase* player) override;
  void playerCannotPlay(PlayerBase* player, const std::string& reason) override;
  void playerCurrentIndexDidChange(PlayerBase* player) override;
  void playerNeedUpdateStatus(PlayerBase* player) override;
  void playerNeedUpdateAutoPause(PlayerBase* player) override;

  void themeDidChange();

  // --- Parts, for the window host and tests ---
  const std::shared_ptr<Toolbar>& actionToolBar() const { return actionToolBar_; }
  const std::shared_ptr<Toolbar>& playToolBar() const { return playToolBar_; }
  const std::shared_ptr<Toolbar>& optionsToolBar() const { return optionsToolBar_; }
  const std::shared_ptr<UIButton>& doneButton() const { return doneButton_; }
  const std::shared_ptr<MarkerScrubber>& playSlider() const { return playSlider_; }
  const std::shared_ptr<RangeClipper>& trimControl() const { return trimControl_; }
  const std::shared_ptr<VolumeView>& volumeSlider() const { return volumeSlider_; }
  const std::shared_ptr<ProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UILabel>& currentTimeLabel() const { return currentTimeLabel_; }
  const std::shared_ptr<UILabel>& overTimeLabel() const { return overTimeLabel_; }
  const std::shared_ptr<UIBarButtonItem>& playOrPauseButtonItem() const { return playOrPauseButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& previousButtonItem() const { return previousButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& nextButtonItem() const { return nextButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& rewindButtonItem() const { return rewindButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& forwardButtonItem() const { return forwardButtonItem_; }
  const std::shared_ptr<BarButtonItem>& randomButtonItem() const { return randomButtonItem_; }
  const std::shared_ptr<BarButtonItem>& repeatButtonItem() const { return repeatButtonItem_; }
  const std::shared_ptr<BarButtonItem>& speedButtonItem() const { return speedButtonItem_; }
  const std::shared_ptr<BarButtonItem>& receiverButtonItem() const { return receiverButtonItem_; }
  const std::shared_ptr<BarButtonItem>& timingButtonItem() const { return timingButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& overAutoPauseTimeButtonItem() const { return overAutoPauseTimeButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& cancelTrimButtonItem() const { return cancelTrimButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& cancelAbRepeatButtonItem() const { return cancelAbRepeatButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& cancelSplitButtonItem() const { return cancelSplitButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& cropButtonItem() const { return cropButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& cutButtonItem() const { return cutButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& splitButtonItem() const { return splitButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& leftRewindButtonItem() const { return leftRewindButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& leftForwardButtonItem() const { return leftForwardButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& rightRewindButtonItem() const { return rightRewindButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& rightForwardButtonItem() const { return rightForwardButtonItem_; }
  PlayerRepeatMode playRepeatMode() const { return playRepeatMode_; }
  const MarkerList& splitMarkers() const { return splitMarkers_; }
  // The current item's markers as the slider shows them; null when its format holds none.
  const MarkerList& markers() const { return markers_; }
  // The confirmation overlay of the last marker tap (until it hides).
  std::shared_ptr<ProgressHUD> markerHUD() const { return markerHUD_.lock(); }

 private:
  std::weak_ptr<EffectViewController> effectViewController_;
  void init();
  std::shared_ptr<PlayingCenter> center() const;
  std::shared_ptr<RecordItem> currentItem() const;
  void sendAction(PlayViewAction action);
  void setActionItems();
  void setNormalPlayItems();
  void updateMarkerButton();
  void updateTimeLabels();
  void updateTimeLabels(double current, double duration);
  // A short confirmation over the root screen that disappears after a second.
  void showConfirmation(const std::string& text, bool success);
  // The crop and cut buttons work once the range is not the whole recording.
  void checkButtonEnabled();
  void trimWithCut(bool cut);
  void beginTrim();
  void endTrim();
  void beginSplit();
  void endSplit();
  void sharedOptionsItems(std::vector<std::shared_ptr<UIBarButtonItem>>& items);
  void askForReview();
  void refreshShortcuts();
  template <class F>
  void tell(F f) {
    if (auto d = delegate_.lock()) f(*d);
  }

  bool playlistsMode_ = false;
  bool isTrimming_ = false;
  bool isAbRepeat_ = false;
  bool isSplit_ = false;
  bool needReplay_ = false;
  std::weak_ptr<PlayViewControllerDelegate> delegate_;

  std::shared_ptr<LineView> lineView_;
  std::shared_ptr<Toolbar> actionToolBar_;
  std::shared_ptr<UIButton> doneButton_;
  std::shared_ptr<ProgressView> progressView_;
  std::shared_ptr<MarkerScrubber> playSlider_;
  std::shared_ptr<UILabel> nameLabel_, currentTimeLabel_, overTimeLabel_;
  std::shared_ptr<RangeClipper> trimControl_;
  std::shared_ptr<UIBarButtonItem> leftRewindButtonItem_, leftForwardButtonItem_, rightRewindButtonItem_,
      rightForwardButtonItem_;
  std::shared_ptr<UIBarButtonItem> cancelTrimButtonItem_, cancelAbRepeatButtonItem_, cropButtonItem_, cutButtonItem_,
      cancelSplitButtonItem_, splitButtonItem_;
  std::shared_ptr<Toolbar> playToolBar_;
  std::shared_ptr<UIBarButtonItem> playOrPauseButtonItem_, previousButtonItem_, nextButtonItem_, rewindButtonItem_,
      forwardButtonItem_;
  std::shared_ptr<UIButton> playOrPauseButton_;
  std::shared_ptr<VolumeView> volumeSlider_;
  std::shared_ptr<Toolbar> optionsToolBar_;
  std::shared_ptr<BarButtonItem> randomButtonItem_, repeatButtonItem_, speedButtonItem_, receiverButtonItem_,
      timingButtonItem_;
  std::shared_ptr<UIBarButtonItem> overAutoPauseTimeButtonItem_;
  PlayerRepeatMode playRepeatMode_ = PlayerRepeatModeNone;
  MarkerList splitMarkers_;
  MarkerList markers_;
  std::weak_ptr<ProgressHUD> markerHUD_;
  std::weak_ptr<UIAlertController> cannotPlayAlert_;  // the message of a play that cannot sound, while shown
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
