#pragma once
// The playback engine behind the application's one shared player (PlayingCenter derives from
// it): one Player for the current recording, the speed, the repeat mode, the A-B range, the sleep
// timer, the now-playing information, the remote commands, the receiver switch with the proximity
// sensor, interruptions and unplugged headphones, and the rules for the end of an item.
//
// A desktop has no earpiece receiver and no proximity sensor: the receiver choice is kept and
// playback goes to the default sink; the proximity check never finds a receiver route.
//
// A player that cannot play its file (it could not be opened, or its device refused to start)
// leaves the engine paused: no playerDidPlay, one status event, one log line. A decode error ends
// the item like repeat mode 0 whatever the mode (paused at 0, playerDidFinishPlaying), so a broken
// file never loops. An end event from a player that is no longer current is ignored.
//
// Threads: main thread. The audio-session notifications are handed to the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/Player.h"
#include "audio/PlayerCneterDelegate.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimer.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommand.h"

class RecordItem;

using PlayerRepeatMode = int64_t;
inline constexpr PlayerRepeatMode PlayerRepeatModeNone = 0;      // play the item once
inline constexpr PlayerRepeatMode PlayerRepeatModeOne = 1;       // repeat the item
inline constexpr PlayerRepeatMode PlayerRepeatModeListOnce = 2;  // play the list once
inline constexpr PlayerRepeatMode PlayerRepeatModeList = 3;      // repeat the list

class PlayerBase : public PlayerDelegate, public std::enable_shared_from_this<PlayerBase> {
 public:
  ~PlayerBase() override;

  // --- Overridable by the play queue ---
  virtual void rewind() { rewindSeconds(); }
  virtual void forward() { forwardSeconds(); }
  virtual void play();
  virtual void stop();
  void playerDidFinishPlaying(Player* player, bool successfully) override;
  // The output failed or could not be opened: shown paused where it was heard (playerDidPause, a
  // status event), and playerCannotPlay says why; not an end of the item, so nothing follows it.
  void playerOutputDidFail(Player* player) override;
  virtual void setIsRandom(bool isRandom) { isRandom_ = isRandom; }

  // Stops and drops the player in use, then makes one for `item` (AMRPlayer for "amr", else
  // ApplePlayer) with the current rate, builds the now-playing entries and sends a status event.
  void initPlayerWithItem(const std::shared_ptr<RecordItem>& item);
  void pause();
  bool isPlaying() const;
  double currentTime() const;
  double duration() const;
  void setCurrentTime(double seconds);
  void setCurrentTimeNotUpdateStatus(double seconds);
  float rate() const { return rate_; }
  void setRate(float rate);
  PlayerRepeatMode repeatMode() const { return repeatMode_; }
  void setRepeatMode(PlayerRepeatMode mode) {
    if (mode != repeatMode_) repeatMode_ = mode;
  }
  bool isReceiver() const { return isReceiver_; }
  void setIsReceiver(bool isReceiver);
  bool isRandom() const { return isRandom_; }
  bool ignoreRepeatMode() const { return ignoreRepeatMode_; }
  void setIgnoreRepeatMode(bool ignore) { ignoreRepeatMode_ = ignore; }
  bool needResume() const { return needResume_; }
  void rewindSeconds();
  void forwardSeconds();
  // The smoothed linear output level (0..1) while playing, else 0.
  float averagePower() const;

  // --- Sleep timer ---
  void setAutoPauseTime(double seconds);
  double autoPauseTime() const { return autoPauseTime_; }
  double overAutoPauseTime() const { return overAutoPauseTime_; }
  bool isAutoPauseTimeON() const { return overAutoPauseTime_ > 0; }
  void offAutoPause();

  // --- A-B repeat: on when aTime >= 0, bTime > 0 and bTime > aTime; cleared when another
  // recording is loaded ---
  double aTime() const { return aTime_; }
  double bTime() const { return bTime_; }
  void setATime(double seconds) { aTime_ = seconds; }
  void setBTime(double seconds) { bTime_ = seconds; }
  bool isAbRepeatON() const { return aTime_ >= 0 && bTime_ > 0 && bTime_ > aTime_; }
  void offAbRepeat() { aTime_ = bTime_ = 0; }

  std::weak_ptr<PlayerCneterDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<PlayerCneterDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<Player> audioPlayer() const { return audioPlayer_; }
  std::shared_ptr<NSTimer> playingTimer() const { return playingTimer_; }
  std::shared_ptr<NSTimer> autoPauseTimer() const { return autoPauseTimer_; }
  const std::optional<MPNowPlayingInfo>& nowPlayingInfo() const { return nowPlayingInfo_; }

  // Registers the remote commands not yet registered (once each) and asks the application for
  // remote-control events; removeRemoteControl undoes both.
  void addRemoteControl();
  void removeRemoteControl();
  // AVAudioSessionRouteChangeNotification: unplugged headphones pause.
  void routeChange(const NSNotification& notification);
  // Activates the audio session again with this player's receiver or speaker choice (also after
  // a reminder alert played through the speaker).
  void playParams();

 protected:
  PlayerBase() = default;
  // The set-up step of the factories: observes interruptions.
  void init();

  // The rules for the end of one item (repeat, A-B, pause or finish).
  void singleFinishPlaying();
  // Paused at 0 with playerDidFinishPlaying: the item ended and nothing follows.
  void finishPlaying();
  void changeProgress();
  void startTimer();
  void stopTimer();
  void didPlay();
  void didPause();
  void checkMonitoringEnabled();
  void notifyStatus();
  template <class F>
  void tell(F f) {
    if (auto d = delegate_.lock()) f(*d);
  }

 private:
  void playingTimerCallback();
  void autoPauseTimerCallback();
  void updateAutoPauseTime();
  void handleInterruption(const NSNotification& notification);
  void playerBeginInterruption();
  void playerEndedInterruption(bool shouldResume);
  // The player pauses, seeks to `seconds` and plays again; published.
  void restartAt(double seconds);

  bool ignoreRepeatMode_ = false;
  bool isReceiver_ = false;
  bool isRandom_ = false;
  bool needResume_ = false;
  float rate_ = 1.0f;
  float innerAveragePower_ = 0;
  std::weak_ptr<PlayerCneterDelegate> delegate_;
  double autoPauseTime_ = 0;
  double overAutoPauseTime_ = 0;
  double aTime_ = 0, bTime_ = 0;
  std::string lastItemPath_;  // the recording last loaded, whose A-B range aTime_/bTime_ hold
  PlayerRepeatMode repeatMode_ = PlayerRepeatModeNone;
  std::shared_ptr<Player> audioPlayer_;
  std::shared_ptr<NSTimer> playingTimer_;
  std::shared_ptr<NSTimer> autoPauseTimer_;
  std::optional<MPNowPlayingInfo> nowPlayingInfo_;
  MPRemoteCommandTargetRef changePlaybackPositionCommandTarget_, playOrPauseCommandTarget_, playCommandTarget_,
      pauseCommandTarget_, previousTrackCommandTarget_, nextTrackCommandTarget_, seekBackwardCommandTarget_,
      seekForwardCommandTarget_;
  std::optional<NSDate> autoPauseDate_;
  std::shared_ptr<NSNotificationCenter::Token> interruptionObserver_;
};
