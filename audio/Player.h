#pragma once
// One playable file: open by path, play, pause, stop, seek, rate, duration and level meters, with
// one finish event. ApplePlayer plays every supported format but AMR through the system player;
// AMRPlayer plays AMR. A player is made for one file and dropped when another file plays.
//
// A player whose file could not be opened has isOpen() false: its duration and position are 0,
// its rate 1.0, play() returns false and leaves `playing` false, seeks and rate changes do
// nothing. (`playing` is not set for such a player, so nothing can wait for it to end.)
//
// Threads: created and driven on the main thread; the finish event arrives on the main thread.
#include <memory>
#include <string>

class Player;

class PlayerDelegate {
 public:
  virtual ~PlayerDelegate() = default;
  // The file played to its end (true) or could not be decoded (false).
  virtual void playerDidFinishPlaying(Player* /*player*/, bool /*successfully*/) {}
  // The sound output failed (the sound server went away): the player has stopped playing
  // (`playing` false) where it was last heard. Not an end of the file; play() starts a new output.
  virtual void playerOutputDidFail(Player* /*player*/) {}
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  virtual ~Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  virtual void updateMeters() {}
  // Starts or resumes playback; true when it plays (also when it already did).
  virtual bool play() { return true; }
  // Opens the sound output ahead of the first play, which then sounds at once (a sound server
  // that stood idle takes up to a block of seconds to follow a stream that joins it). For the
  // player that is about to play, not for one opened only to read the duration.
  virtual void prepareToPlay() {}
  virtual void pause() {}
  // Ends playback for good; the position is kept (the caller seeks to 0 itself to restart).
  virtual void stop() {}
  virtual double currentTime() const { return currentTime_; }
  virtual void setCurrentTime(double seconds) { currentTime_ = seconds; }
  virtual double duration() const { return duration_; }
  virtual float rate() const { return rate_; }
  virtual void setRate(float rate) { rate_ = rate; }
  // Levels of the first channel in decibels (0 full scale) as of the last updateMeters.
  virtual float peakPower() const { return peakPower_; }
  virtual float averagePower() const { return averagePower_; }
  // Whether the file was opened and can play.
  virtual bool isOpen() const { return true; }

  bool playing() const { return playing_; }
  const std::string& audioPath() const { return audioPath_; }
  std::weak_ptr<PlayerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<PlayerDelegate> delegate) { delegate_ = std::move(delegate); }

 protected:
  Player() = default;
  // The set-up step of the factories: stores the path.
  virtual void initWithPath(const std::string& path) { audioPath_ = path; }
  void setPlaying(bool playing) { playing_ = playing; }
  // Sends the finish event to the delegate (main thread).
  void notifyFinished(bool successfully);
  // Clears `playing` and tells the delegate that the output failed (main thread).
  void notifyOutputFailed();

 private:
  bool playing_ = false;
  float rate_ = 1.0f;
  float peakPower_ = 0;
  float averagePower_ = 0;
  double currentTime_ = 0;
  double duration_ = 0;
  std::string audioPath_;
  std::weak_ptr<PlayerDelegate> delegate_;
};
