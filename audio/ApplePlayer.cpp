/*
 * Adapts the system player to the Player interface. Every control call is forwarded to soundPlay_
 * when it exists; without it each does nothing or returns a neutral value. The player also acts as
 * its own delegate, passing the system player's end, decode-error and output-failure events on to
 * Player's notifications.
 */
#include "audio/ApplePlayer.h"

#include "platform/foundation/NSLog.h"

std::shared_ptr<ApplePlayer> ApplePlayer::create(const std::string& path) {
  // The constructor is protected, so the object is made here and owned by a shared_ptr before
  // initWithPath runs, because initWithPath calls shared_from_this.
  std::shared_ptr<ApplePlayer> player(new ApplePlayer());
  player->initWithPath(path);
  return player;
}

ApplePlayer::~ApplePlayer() {
  if (soundPlay_) soundPlay_->stop();
}

void ApplePlayer::initWithPath(const std::string& path) {
  Player::initWithPath(path);
  // A file that cannot be opened is logged once, by the system player.
  soundPlay_ = AVAudioPlayer::initWithContentsOfURL(path);
  // Without a system player every later call falls to its null branch, and isOpen reports false.
  if (!soundPlay_) return;
  soundPlay_->setMeteringEnabled(true);
  soundPlay_->setEnableRate(true);
  // The delegate is this object itself. shared_from_this only works because create has already
  // placed it in a shared_ptr.
  soundPlay_->setDelegate(std::static_pointer_cast<ApplePlayer>(shared_from_this()));
  soundPlay_->setNumberOfLoops(0);
  soundPlay_->setVolume(1.0f);
  soundPlay_->setCurrentTime(0);
}

void ApplePlayer::updateMeters() {
  if (soundPlay_) soundPlay_->updateMeters();
}

void ApplePlayer::prepareToPlay() {
  if (soundPlay_) soundPlay_->prepareToPlay();
}

bool ApplePlayer::play() {
  // A second play while playing reports success without restarting the sound.
  if (playing()) return true;
  if (!soundPlay_) return false;
  // The flag is set before the system call and cleared again when play fails, so `playing` ends
  // true only for a started sound.
  setPlaying(true);
  if (soundPlay_->play()) return true;
  setPlaying(false);
  return false;
}

void ApplePlayer::pause() {
  // After the end of the file `playing` is still set, so pause and stop still reach the system
  // player then.
  if (!playing()) return;
  setPlaying(false);
  if (soundPlay_) soundPlay_->pause();
}

void ApplePlayer::stop() {
  if (!playing()) return;
  setPlaying(false);
  if (soundPlay_) soundPlay_->stop();
}

double ApplePlayer::currentTime() const { return soundPlay_ ? soundPlay_->currentTime() : 0; }

void ApplePlayer::setCurrentTime(double seconds) {
  if (soundPlay_) soundPlay_->setCurrentTime(seconds);
}

double ApplePlayer::duration() const { return soundPlay_ ? soundPlay_->duration() : 0; }

// A rate of 1.0 (normal speed) and power of -160 dB (silence) are the neutral answers when no file
// is open.
float ApplePlayer::rate() const { return soundPlay_ ? soundPlay_->rate() : 1.0f; }

void ApplePlayer::setRate(float rate) {
  if (soundPlay_) soundPlay_->setRate(rate);
}

float ApplePlayer::peakPower() const { return soundPlay_ ? soundPlay_->peakPowerForChannel(0) : -160.0f; }

float ApplePlayer::averagePower() const { return soundPlay_ ? soundPlay_->averagePowerForChannel(0) : -160.0f; }

void ApplePlayer::audioPlayerDidFinishPlaying(AVAudioPlayer*, bool successfully) { notifyFinished(successfully); }

void ApplePlayer::audioPlayerDecodeErrorDidOccur(AVAudioPlayer*, const std::string& error) {
  notifyFinished(false);
  // The player is reported finished before the decode error is logged.
  NSLog("%@", error);
}

void ApplePlayer::audioPlayerOutputDidFail(AVAudioPlayer*) { notifyOutputFailed(); }
