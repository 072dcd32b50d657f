/*
 * Keeps one process-wide record of what is playing and of the playback state, each read and set
 * under one mutex. Every set posts the change notification once the lock is released. Only
 * setNowPlayingInfo counts toward publishCount.
 */
#include "platform/media/MPNowPlayingInfoCenter.h"

#include "platform/foundation/NSNotificationCenter.h"

MPNowPlayingInfoCenter& MPNowPlayingInfoCenter::defaultCenter() {
  // A function-local static, built on the first call and shared by every caller after that; its
  // constructor is private, so this is the only instance.
  static MPNowPlayingInfoCenter center;
  return center;
}

std::optional<MPNowPlayingInfo> MPNowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller keeps a stable value even if another thread sets new
  // information.
  return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<MPNowPlayingInfo> info) {
  {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    // Counts every call, including one that clears the information or sets the same dictionary
    // again. setPlaybackState does not count.
    ++publishCount_;
  }
  // Posted outside the lock because an observer that reads nowPlayingInfo() back would try to take
  // the same non-recursive mutex again and block.
  NSNotificationCenter::defaultCenter().postNotificationName(MPNowPlayingInfoDidChangeNotification);
}

MPNowPlayingPlaybackState MPNowPlayingInfoCenter::playbackState() const {
  std::lock_guard lock(mutex_);
  return playbackState_;
}

void MPNowPlayingInfoCenter::setPlaybackState(MPNowPlayingPlaybackState state) {
  {
    std::lock_guard lock(mutex_);
    playbackState_ = state;
  }
  NSNotificationCenter::defaultCenter().postNotificationName(MPNowPlayingInfoDidChangeNotification);
}

uint64_t MPNowPlayingInfoCenter::publishCount() const {
  std::lock_guard lock(mutex_);
  return publishCount_;
}
