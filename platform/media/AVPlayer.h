#pragma once
// A player for music or a video's sound playing under a recording: play, pause, the rate as the
// caller asks for it (0 while paused or when the media cannot be played), and whether the media
// has a picture. The sound goes to the output device through the system player; pictures are not
// shown (the caller hides or shows its player view by hasVideo).
//
// Threads: main thread only (the sound renders on the device thread, see AVAudioPlayer).
#include <memory>
#include <string>

class AVAudioPlayer;

class AVPlayer {
 public:
  // Never null: media that cannot be opened gives a player that does not play (status Failed).
  static std::shared_ptr<AVPlayer> playerWithURL(const std::string& path);

  enum class Status { ReadyToPlay, Failed };
  Status status() const { return audio_ ? Status::ReadyToPlay : Status::Failed; }

  void play() { setRate(1.0f); }
  void pause() { setRate(0.0f); }
  // Above 0: plays at that speed (0.5..2, pitch kept); 0 pauses.
  void setRate(float rate);
  float rate() const;
  bool hasVideo() const { return hasVideo_; }
  double currentTime() const;
  double duration() const;

  // The constructor only stores; use playerWithURL.
  AVPlayer(std::shared_ptr<AVAudioPlayer> audio, bool hasVideo) : audio_(std::move(audio)), hasVideo_(hasVideo) {}

 private:
  std::shared_ptr<AVAudioPlayer> audio_;
  bool hasVideo_ = false;
  float rate_ = 0;
};
