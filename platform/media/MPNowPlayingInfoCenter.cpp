#include "platform/media/MPNowPlayingInfoCenter.h"

MPNowPlayingInfoCenter& MPNowPlayingInfoCenter::defaultCenter() {
  static MPNowPlayingInfoCenter center;
  return center;
}

std::optional<MPNowPlayingInfo> MPNowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<MPNowPlayingInfo> info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
  ++publishCount_;
}

uint64_t MPNowPlayingInfoCenter::publishCount() const {
  std::lock_guard lock(mutex_);
  return publishCount_;
}
