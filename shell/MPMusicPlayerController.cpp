/*
 * Keeps one process-wide player that records a queue, a now-playing item, the modes and a playback
 * state; play, pause and stop change only that state and the now-playing item.
 */
#include "shell/MPMusicPlayerController.h"

MPMusicPlayerController& MPMusicPlayerController::applicationMusicPlayer() {
  static MPMusicPlayerController player;
  return player;
}

void MPMusicPlayerController::setQueueWithItems(std::vector<std::shared_ptr<MPMediaItem>> items) {
  queue_ = std::move(items);
}

void MPMusicPlayerController::play() {
  // An item already set is kept; otherwise the queue's first is taken, and with neither the state
  // stays unchanged.
  if (!nowPlaying_ && !queue_.empty()) nowPlaying_ = queue_.front();
  if (nowPlaying_) state_ = MPMusicPlaybackState::Playing;
}

void MPMusicPlayerController::pause() {
  if (state_ == MPMusicPlaybackState::Playing) state_ = MPMusicPlaybackState::Paused;
}

void MPMusicPlayerController::stop() {
  state_ = MPMusicPlaybackState::Stopped;
  nowPlaying_.reset();
}
