#pragma once
// FIXME: stand-in for the application music player until one plays through the audio devices: it
// keeps the queue, the now-playing item, the modes and the playback state, and plays no sound.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/MPMediaItem.h"

enum class MPMusicShuffleMode { Default = 0, Off = 1, Songs = 2, Albums = 3 };
enum class MPMusicRepeatMode { Default = 0, None = 1, One = 2, All = 3 };
enum class MPMusicPlaybackState { Stopped = 0, Playing = 1, Paused = 2 };

class MPMusicPlayerController {
 public:
  static MPMusicPlayerController& applicationMusicPlayer();

  void setQueueWithItems(std::vector<std::shared_ptr<MPMediaItem>> items);
  void setQueueWithItemCollection(const MPMediaItemCollection& collection) { setQueueWithItems(collection.items()); }
  const std::vector<std::shared_ptr<MPMediaItem>>& queue() const { return queue_; }
  std::shared_ptr<MPMediaItem> nowPlayingItem() const { return nowPlaying_; }
  void setNowPlayingItem(std::shared_ptr<MPMediaItem> item) { nowPlaying_ = std::move(item); }
  MPMusicShuffleMode shuffleMode() const { return shuffle_; }
  void setShuffleMode(MPMusicShuffleMode mode) { shuffle_ = mode; }
  MPMusicRepeatMode repeatMode() const { return repeat_; }
  void setRepeatMode(MPMusicRepeatMode mode) { repeat_ = mode; }
  MPMusicPlaybackState playbackState() const { return state_; }

  // Plays the now-playing item, or the queue's first when there is none; nothing with an empty queue.
  void play();
  void pause();
  void stop();

 private:
  std::vector<std::shared_ptr<MPMediaItem>> queue_;
  std::shared_ptr<MPMediaItem> nowPlaying_;
  MPMusicShuffleMode shuffle_ = MPMusicShuffleMode::Default;
  MPMusicRepeatMode repeat_ = MPMusicRepeatMode::Default;
  MPMusicPlaybackState state_ = MPMusicPlaybackState::Stopped;
};
