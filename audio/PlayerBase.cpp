/*
 * Drives playback of one recording at a time through a Player made per item: AMRPlayer for "amr",
 * ApplePlayer otherwise. Its state is mirrored to the system now-playing info, remote commands,
 * the proximity sensor and the delegates reached through tell(). initPlayerWithItem replaces the
 * player and builds the base now-playing dictionary. play, pause and stop drive the 10 ms status
 * timer and end in didPlay or didPause. Repeat modes, the A-B range and the sleep timer act on
 * end-of-item events and timer ticks. Notifications reach this object through weak references and
 * are acted on on the main thread.
 */
#include "audio/PlayerBase.h"

#include <cmath>
#include <vector>

#include "audio/AMRPlayer.h"
#include "audio/ApplePlayer.h"
#include "library/AVAudioSessionOptions.h"
#include "library/StringEqualBugFixes.h"
#include "library/RecordItem.h"
#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"

namespace {

// The cover shown with every recording; null when the image is missing.
std::shared_ptr<MPMediaItemArtwork> defaultCover() {
  // Loads and PNG-encodes the image on every call, so each new item pays that cost.
  auto image = UIImage::imageNamed("default_cover");
  if (!image) return nullptr;
  std::vector<uint8_t> png = UIImagePNGRepresentation(image);
  return png.empty() ? nullptr : std::make_shared<MPMediaItemArtwork>(std::move(png));
}

}  // namespace

// Timers are invalidated so the run loop stops calling in, and the player is detached so its later
// events go nowhere.
PlayerBase::~PlayerBase() {
  if (playingTimer_) playingTimer_->invalidate();
  if (autoPauseTimer_) autoPauseTimer_->invalidate();
  if (audioPlayer_) audioPlayer_->setDelegate({});
}

// Needs the object to be held by a shared_ptr already: weak_from_this is empty before that, and
// the observer could never reach it.
void PlayerBase::init() {
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  interruptionObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      AVAudioSessionInterruptionNotification, [weak](const NSNotification& n) {
        if (auto self = weak.lock()) self->handleInterruption(n);
      });
}

void PlayerBase::notifyStatus() {
  tell([this](PlayerCneterDelegate& d) { d.playerNeedUpdateStatus(this); });
}

void PlayerBase::initPlayerWithItem(const std::shared_ptr<RecordItem>& item) {
  // The delegate is cleared before stop, so nothing the old player reports while stopping reaches
  // singleFinishPlaying.
  if (audioPlayer_) {
    audioPlayer_->setDelegate({});
    audioPlayer_->stop();
  }
  audioPlayer_.reset();
  // With a null item no player remains, and lastItemPath_ and the A-B range are left as they were.
  if (!item) return;
  const std::string path = item->fullPath();
  // An A-B range belongs to the recording it was set on: another recording plays whole.
  if (path != lastItemPath_) offAbRepeat();
  lastItemPath_ = path;
  if (fixedIsEqualToString(item->format(), "amr")) audioPlayer_ = AMRPlayer::create(path);
  else audioPlayer_ = ApplePlayer::create(path);
  // The player holds only a weak reference back, so it does not keep this object alive.
  audioPlayer_->setDelegate(std::weak_ptr<PlayerDelegate>(shared_from_this()));
  // rate_ outlives players, so a rate chosen earlier carries over to each new item.
  audioPlayer_->setRate(rate_);
  audioPlayer_->prepareToPlay();  // the output is ready when Play is pressed

  // Kept only in nowPlayingInfo_ here. changeProgress copies it, refreshes rate, duration and
  // position, and publishes it.
  MPNowPlayingInfo info;
  info[MPMediaItemPropertyTitle] = item->displayFilename();
  if (auto parent = item->parent()) info[MPMediaItemPropertyAlbumTitle] = parent->displayFilename();
  if (auto cover = defaultCover()) info[MPMediaItemPropertyArtwork] = cover;
  info[MPNowPlayingInfoPropertyPlaybackRate] = double(rate_);
  info[MPMediaItemPropertyPlaybackDuration] = audioPlayer_->duration();
  info[MPNowPlayingInfoPropertyElapsedPlaybackTime] = audioPlayer_->currentTime();
  nowPlayingInfo_ = std::move(info);
  notifyStatus();
}

void PlayerBase::play() {
  if (isPlaying() || !audioPlayer_) return;
  // The delegates told in didPlay may release their reference; this keeps the object alive until
  // the method returns.
  auto protector = shared_from_this();
  needResume_ = false;
  // The session is activated for the current receiver choice before playback starts.
  playParams();
  if (!audioPlayer_->play()) {
    // A file that could not be opened was logged when its player was made.
    if (audioPlayer_->isOpen()) NSLog("Cannot play %@", audioPlayer_->audioPath());
    // The timer is not started, so the status shows the player still not playing.
    notifyStatus();
    return;
  }
  changeProgress();
  startTimer();
  didPlay();
}

void PlayerBase::pause() {
  if (!isPlaying()) return;
  auto protector = shared_from_this();
  audioPlayer_->pause();
  stopTimer();
  didPause();
}

void PlayerBase::stop() {
  if (!audioPlayer_) return;
  auto protector = shared_from_this();
  // Clears the system info and remote commands before the player goes. After this, changeProgress
  // does nothing until initPlayerWithItem runs again.
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
  removeRemoteControl();
  audioPlayer_->stop();
  stopTimer();
  didPause();
  audioPlayer_->setDelegate({});
  audioPlayer_.reset();
  nowPlayingInfo_.reset();
  tell([this](PlayerCneterDelegate& d) { d.playerDidStop(this); });
}

bool PlayerBase::isPlaying() const { return audioPlayer_ && audioPlayer_->playing(); }

double PlayerBase::currentTime() const { return audioPlayer_ ? audioPlayer_->currentTime() : 0; }

double PlayerBase::duration() const { return audioPlayer_ ? audioPlayer_->duration() : 0; }

void PlayerBase::setCurrentTime(double seconds) {
  if (!audioPlayer_) return;
  audioPlayer_->setCurrentTime(seconds);
  changeProgress();
  notifyStatus();
}

// Same as setCurrentTime but without the status notification, for callers that send their own.
void PlayerBase::setCurrentTimeNotUpdateStatus(double seconds) {
  if (!audioPlayer_) return;
  audioPlayer_->setCurrentTime(seconds);
  changeProgress();
}

void PlayerBase::setRate(float rate) {
  // Stored even without a player, so the next initPlayerWithItem applies it.
  rate_ = rate;
  if (audioPlayer_) audioPlayer_->setRate(rate);
  changeProgress();
}

void PlayerBase::setIsReceiver(bool isReceiver) {
  if (isReceiver == isReceiver_) return;
  isReceiver_ = isReceiver;
  // Reapplies the session while playing, so the route follows the new choice at once.
  if (isPlaying()) playParams();
  checkMonitoringEnabled();
}

void PlayerBase::playParams() { activePlaySession(AVAudioSession::sharedInstance(), isReceiver_); }

void PlayerBase::rewindSeconds() {
  if (!audioPlayer_) return;
  // Clamped at 0: at 3 s with a 5 s setting the position becomes -2, so playback goes to 0. Unlike
  // setCurrentTime, this does not refresh the now-playing info.
  double position = audioPlayer_->currentTime() - double(Settings::shared().rewindSeconds());
  audioPlayer_->setCurrentTime(position > 0 ? position : 0);
  notifyStatus();
}

void PlayerBase::forwardSeconds() {
  if (!audioPlayer_) return;
  double position = audioPlayer_->currentTime() + double(Settings::shared().forwardSeconds());
  // Clamped at the end: at 58 s of 60 with 15 s the target 73 becomes 60.
  audioPlayer_->setCurrentTime(std::min(position, audioPlayer_->duration()));
  notifyStatus();
}

float PlayerBase::averagePower() const { return isPlaying() ? innerAveragePower_ : 0.0f; }

// --- Status timer ---

// A list set with nothing playing starts the timer too, and its ticks then do nothing: it may wait
// for the loop's other wake-ups instead of waking an idle process (or one that records) a hundred
// times a second. Playing makes it punctual again.
namespace {
// Seconds of tolerance on a 10 ms timer while nothing plays.
constexpr double kIdleTickTolerance = 3600;
}  // namespace

void PlayerBase::startTimer() {
  notifyStatus();
  if (!playingTimer_) {
    std::weak_ptr<PlayerBase> weak = weak_from_this();
    playingTimer_ = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [weak](NSTimer&) {
      if (auto self = weak.lock()) self->playingTimerCallback();
    });
  }
  // Reset on every call; play calls this after playback has started, so the tolerance is 0 then.
  playingTimer_->setTolerance(isPlaying() ? 0 : kIdleTickTolerance);
}

void PlayerBase::stopTimer() {
  if (!playingTimer_) return;
  playingTimer_->invalidate();
  playingTimer_.reset();
  notifyStatus();
}

void PlayerBase::playingTimerCallback() {
  if (!playingTimer_ || !isPlaying()) return;
  auto protector = shared_from_this();
  audioPlayer_->updateMeters();
  // Converts decibels to amplitude (10^(dB/20)) and keeps an exponential average with weight 0.05.
  // At -20 dB (0.1) from 0, one tick gives 0.005.
  innerAveragePower_ = 0.05f * std::pow(10.0f, audioPlayer_->averagePower() / 20.0f) + 0.95f * innerAveragePower_;
  // Reaching B jumps back to A through setCurrentTime, which also refreshes the now-playing info
  // and the status.
  if (isAbRepeatON() && audioPlayer_->currentTime() >= bTime_) setCurrentTime(aTime_);
  notifyStatus();
}

void PlayerBase::didPlay() {
  checkMonitoringEnabled();
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Playing);
  tell([this](PlayerCneterDelegate& d) { d.playerDidPlay(this); });
}

void PlayerBase::didPause() {
  checkMonitoringEnabled();
  // Reports Paused while a player exists and Stopped once none remains.
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(audioPlayer_ ? MPNowPlayingPlaybackState::Paused
                                                                        : MPNowPlayingPlaybackState::Stopped);
  tell([this](PlayerCneterDelegate& d) { d.playerDidPause(this); });
}

// --- Now playing ---

void PlayerBase::changeProgress() {
  if (!nowPlayingInfo_ || !audioPlayer_) return;
  MPNowPlayingInfo info = *nowPlayingInfo_;
  info[MPNowPlayingInfoPropertyPlaybackRate] = double(rate_);
  info[MPMediaItemPropertyPlaybackDuration] = audioPlayer_->duration();
  info[MPNowPlayingInfoPropertyElapsedPlaybackTime] = audioPlayer_->currentTime();
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info));
}

// --- Remote commands ---

void PlayerBase::addRemoteControl() {
  auto& center = MPRemoteCommandCenter::sharedCommandCenter();
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  // A command already registered is skipped, so repeated calls do not add a second target. Every
  // handler reports Success whatever the action did.
  auto add = [](MPRemoteCommandTargetRef& field, MPRemoteCommand& command, auto action) {
    if (field) return;
    command.setEnabled(true);
    field = command.addTarget([action](const MPRemoteCommandEvent& event) {
      action(event);
      return MPRemoteCommandHandlerStatus::Success;
    });
  };
  // Handlers capture only a weak reference, so the command center does not keep this object alive,
  // and events are dropped once it is gone.
  auto with = [weak](auto f) {
    return [weak, f](const MPRemoteCommandEvent& event) {
      if (auto self = weak.lock()) f(*self, event);
    };
  };
  // The position command is registered only where the center offers it.
  if (center.offersChangePlaybackPosition())
    add(changePlaybackPositionCommandTarget_, center.changePlaybackPositionCommand(),
        with([](PlayerBase& p, const MPRemoteCommandEvent& e) { p.setCurrentTime(e.positionTime); }));
  add(playCommandTarget_, center.playCommand(), with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.play(); }));
  add(pauseCommandTarget_, center.pauseCommand(), with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.pause(); }));
  add(playOrPauseCommandTarget_, center.togglePlayPauseCommand(), with([](PlayerBase& p, const MPRemoteCommandEvent&) {
        if (p.isPlaying()) p.pause();
        else p.play();
      }));
  // The track commands map to rewind and forward; the seek commands map to the rewindSeconds and
  // forwardSeconds steps.
  add(previousTrackCommandTarget_, center.previousTrackCommand(),
      with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.rewind(); }));
  add(nextTrackCommandTarget_, center.nextTrackCommand(),
      with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.forward(); }));
  add(seekBackwardCommandTarget_, center.seekBackwardCommand(),
      with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.rewindSeconds(); }));
  add(seekForwardCommandTarget_, center.seekForwardCommand(),
      with([](PlayerBase& p, const MPRemoteCommandEvent&) { p.forwardSeconds(); }));
  UIApplication::sharedApplication().beginReceivingRemoteControlEvents();
}

void PlayerBase::removeRemoteControl() {
  auto& center = MPRemoteCommandCenter::sharedCommandCenter();
  // Only registered commands are touched; each one is disabled as well as losing its target.
  auto remove = [](MPRemoteCommandTargetRef& field, MPRemoteCommand& command) {
    if (!field) return;
    command.setEnabled(false);
    command.removeTarget(field);
    field.reset();
  };
  remove(changePlaybackPositionCommandTarget_, center.changePlaybackPositionCommand());
  remove(playCommandTarget_, center.playCommand());
  remove(pauseCommandTarget_, center.pauseCommand());
  remove(playOrPauseCommandTarget_, center.togglePlayPauseCommand());
  remove(previousTrackCommandTarget_, center.previousTrackCommand());
  remove(nextTrackCommandTarget_, center.nextTrackCommand());
  remove(seekBackwardCommandTarget_, center.seekBackwardCommand());
  remove(seekForwardCommandTarget_, center.seekForwardCommand());
  UIApplication::sharedApplication().endReceivingRemoteControlEvents();
}

// --- Receiver, routes, interruptions ---

void PlayerBase::checkMonitoringEnabled() {
  auto route = AVAudioSession::sharedInstance().currentRoute();
  // Proximity monitoring is wanted only when the single output is the built-in receiver, receiver
  // mode is on and playback runs. The device is changed only when its state differs.
  bool wanted = route && route->outputs().size() == 1 && route->outputs()[0] &&
                route->outputs()[0]->portType() == AVAudioSessionPortBuiltInReceiver && isReceiver_ && isPlaying();
  auto& device = UIDevice::currentDevice();
  if (device.isProximityMonitoringEnabled() != wanted) device.setProximityMonitoringEnabled(wanted);
}

void PlayerBase::routeChange(const NSNotification& notification) {
  bool unplugged = false;
  auto reason = notification.userInfo.find(AVAudioSessionRouteChangeReasonKey);
  auto previous = notification.userInfo.find(AVAudioSessionRouteChangePreviousRouteKey);
  // Pauses only when the old device became unavailable and the previous route had a headphone
  // output. Any value of an unexpected type leaves unplugged false, because the pointer form of
  // any_cast gives null.
  if (reason != notification.userInfo.end() && std::any_cast<uint64_t>(&reason->second) &&
      *std::any_cast<uint64_t>(&reason->second) == AVAudioSessionRouteChangeReasonOldDeviceUnavailable &&
      previous != notification.userInfo.end()) {
    if (auto* route = std::any_cast<std::shared_ptr<AVAudioSessionRouteDescription>>(&previous->second); route && *route)
      for (const auto& output : (*route)->outputs())
        if (output && output->portType() == AVAudioSessionPortHeadphones) unplugged = true;
  }
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  // The flag is worked out on the notifying thread, and the pause and proximity check run later on
  // the main thread.
  dispatch_async_main([weak, unplugged] {
    auto self = weak.lock();
    if (!self) return;
    if (unplugged) self->pause();
    self->checkMonitoringEnabled();
  });
}

void PlayerBase::handleInterruption(const NSNotification& notification) {
  auto type = notification.userInfo.find(AVAudioSessionInterruptionTypeKey);
  // A missing type, or one that is not uint64_t, ignores the notification.
  if (type == notification.userInfo.end() || !std::any_cast<uint64_t>(&type->second)) return;
  const uint64_t kind = *std::any_cast<uint64_t>(&type->second);
  uint64_t options = 0;
  if (auto o = notification.userInfo.find(AVAudioSessionInterruptionOptionKey); o != notification.userInfo.end())
    if (auto* value = std::any_cast<uint64_t>(&o->second)) options = *value;
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  if (kind == AVAudioSessionInterruptionTypeBegan) {
    performOnMainThread([weak] { if (auto self = weak.lock()) self->playerBeginInterruption(); }, false);
  } else if (kind == AVAudioSessionInterruptionTypeEnded) {
    // Resumes only when the options value equals the resume option.
    bool resume = options == AVAudioSessionInterruptionOptionShouldResume;
    performOnMainThread([weak, resume] { if (auto self = weak.lock()) self->playerEndedInterruption(resume); }, false);
  }
}

void PlayerBase::playerBeginInterruption() {
  // Set either way: a flag left from an earlier interruption that ended without the resume option
  // must not resume what the user paused since.
  needResume_ = isPlaying();
  pause();
}

void PlayerBase::playerEndedInterruption(bool shouldResume) {
  // Resumes only when the system allows it and this object was playing when the interruption
  // began.
  if (shouldResume && needResume_) {
    needResume_ = false;
    play();
  }
}

// --- Sleep timer ---

void PlayerBase::setAutoPauseTime(double seconds) {
  autoPauseTime_ = seconds;
  // The absolute end time is now plus seconds. With 0 seconds, updateAutoPauseTime pauses at once
  // and offAutoPause clears the date, so no timer starts.
  autoPauseDate_ = NSDate::dateWithTimeIntervalSince1970(NSDate::date().timeIntervalSince1970() + seconds);
  updateAutoPauseTime();
  tell([this](PlayerCneterDelegate& d) { d.playerNeedUpdateAutoPause(this); });
  if (autoPauseTimer_ || !autoPauseDate_) return;  // the update may have ended it already
  std::weak_ptr<PlayerBase> weak = weak_from_this();
  // Ticks once a second to refresh the remaining time shown by the delegates.
  autoPauseTimer_ = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [weak](NSTimer&) {
    if (auto self = weak.lock()) self->autoPauseTimerCallback();
  });
}

void PlayerBase::autoPauseTimerCallback() {
  if (!autoPauseTimer_) return;
  auto protector = shared_from_this();
  updateAutoPauseTime();
  tell([this](PlayerCneterDelegate& d) { d.playerNeedUpdateAutoPause(this); });
}

void PlayerBase::updateAutoPauseTime() {
  if (!autoPauseDate_) return;
  // Remaining seconds. At or below 0 the sleep timer is switched off and playback pauses.
  overAutoPauseTime_ = autoPauseDate_->timeIntervalSinceNow();
  if (overAutoPauseTime_ <= 0) {
    offAutoPause();
    pause();
    overAutoPauseTime_ = 0;
  }
}

void PlayerBase::offAutoPause() {
  // Invalidated before reset, so the run loop no longer fires the block.
  if (autoPauseTimer_) autoPauseTimer_->invalidate();
  autoPauseTimer_.reset();
  autoPauseTime_ = 0;
  autoPauseDate_.reset();
  overAutoPauseTime_ = 0;
  tell([this](PlayerCneterDelegate& d) { d.playerNeedUpdateAutoPause(this); });
}

// --- End of an item ---

void PlayerBase::playerDidFinishPlaying(Player* player, bool successfully) {
  // Events from a player that has been replaced or dropped are ignored.
  if (!audioPlayer_ || player != audioPlayer_.get()) return;  // a player no longer in use
  auto protector = shared_from_this();
  // A decode failure ends playback whatever the repeat settings are.
  if (!successfully) {
    finishPlaying();
    return;
  }
  singleFinishPlaying();
}

void PlayerBase::playerOutputDidFail(Player* player) {
  if (!audioPlayer_ || player != audioPlayer_.get()) return;  // a player no longer in use
  auto protector = shared_from_this();
  // The player has already cleared `playing`, so the timer stops and didPause reports the paused
  // state.
  stopTimer();
  didPause();
  changeProgress();
  notifyStatus();
  // The message depends on whether any sound server backend is known.
  const std::string reason = AudioDevice::knownBackend() == AudioDevice::Backend::None
                                 ? NSLocalizedString("NoSoundServerToPlay")
                                 : NSLocalizedString("OutputCannotOpen");
  tell([this, &reason](PlayerCneterDelegate& d) { d.playerCannotPlay(this, reason); });
}

// Callers make sure a player exists. The status timer keeps running across the jump.
void PlayerBase::restartAt(double seconds) {
  audioPlayer_->pause();
  audioPlayer_->setCurrentTime(seconds);
  audioPlayer_->play();
  changeProgress();
}

void PlayerBase::singleFinishPlaying() {
  if (!audioPlayer_) return;
  // Order of precedence: ignoring repeat pauses at the end; otherwise an A-B range restarts at A;
  // otherwise repeat-one restarts at 0; otherwise playback finishes.
  if (ignoreRepeatMode_) {
    pause();
  } else if (isAbRepeatON()) {
    restartAt(aTime_);
  } else if (repeatMode_ == PlayerRepeatModeOne) {
    restartAt(0);
  } else {
    finishPlaying();
  }
}

// The player is kept and rewound to 0, so the next play starts from the beginning.
void PlayerBase::finishPlaying() {
  if (!audioPlayer_) return;
  audioPlayer_->pause();
  audioPlayer_->setCurrentTime(0);
  stopTimer();
  didPause();
  notifyStatus();
  tell([this](PlayerCneterDelegate& d) { d.playerDidFinishPlaying(this); });
}
