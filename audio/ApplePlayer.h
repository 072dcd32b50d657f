#pragma once
// The player of every supported format but AMR, over the system player (AVAudioPlayer): metering
// and rate change on, no loops, full volume. The end of the file and a decode error reach the
// delegate as playerDidFinishPlaying (true, false); `playing` stays set after either, the shared
// player pauses or restarts the player. A failed sound output reaches it as playerOutputDidFail,
// with `playing` cleared.
//
// Threads: main thread (the system player's events arrive on the main queue).
#include <memory>
#include <string>

#include "audio/Player.h"
#include "platform/media/AVAudioPlayer.h"

class ApplePlayer : public Player, public AVAudioPlayerDelegate {
 public:
  // A player on `path`; one without a system player (logged) when the file cannot be opened.
  static std::shared_ptr<ApplePlayer> create(const std::string& path);
  ~ApplePlayer() override;

  void updateMeters() override;
  bool play() override;
  void prepareToPlay() override;
  void pause() override;
  void stop() override;
  double currentTime() const override;
  void setCurrentTime(double seconds) override;
  double duration() const override;
  float rate() const override;
  void setRate(float rate) override;
  float peakPower() const override;
  float averagePower() const override;
  bool isOpen() const override { return soundPlay_ != nullptr; }

  std::shared_ptr<AVAudioPlayer> soundPlay() const { return soundPlay_; }

  void audioPlayerDidFinishPlaying(AVAudioPlayer* player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(AVAudioPlayer* player, const std::string& error) override;
  void audioPlayerOutputDidFail(AVAudioPlayer* player) override;

 protected:
  ApplePlayer() = default;
  void initWithPath(const std::string& path) override;

 private:
  std::shared_ptr<AVAudioPlayer> soundPlay_;
};
