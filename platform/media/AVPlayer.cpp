/*
 * Wraps a rate-enabled system sound player; a probe of the file only learns whether it has a
 * picture, and every query gives 0 when no sound player was made.
 */
#include "platform/media/AVPlayer.h"

#include <algorithm>

#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AudioDecoder.h"

std::shared_ptr<AVPlayer> AVPlayer::playerWithURL(const std::string& path) {
  bool video = false;
  {
    AudioDecoder probe;
    if (probe.open(path)) video = probe.hasVideo();
  }
  auto audio = AVAudioPlayer::initWithContentsOfURL(path);
  if (audio) audio->setEnableRate(true);
  return std::make_shared<AVPlayer>(std::move(audio), video);
}

void AVPlayer::setRate(float rate) {
  if (!audio_) return;
  if (rate <= 0) {
    audio_->pause();
    rate_ = 0;
    return;
  }
  // Clamped: 3 plays at 2, 0.25 at 0.5.
  audio_->setRate(std::clamp(rate, 0.5f, 2.0f));
  if (audio_->play()) rate_ = audio_->rate();
}

// A player that reached the end of its media has stopped by itself.
float AVPlayer::rate() const { return audio_ && audio_->isPlaying() ? rate_ : 0.0f; }

double AVPlayer::currentTime() const { return audio_ ? audio_->currentTime() : 0.0; }

double AVPlayer::duration() const { return audio_ ? audio_->duration() : 0.0; }
