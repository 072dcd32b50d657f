#pragma once
// What is playing now, as the desktop's media controls show it: a dictionary of the title, the
// album, the artist, the artwork, the rate, the duration and the elapsed time. The default centre
// is an in-process model; MprisPublisher shows it to the desktop over the session bus when one exists.
// Every set posts MPNowPlayingInfoDidChangeNotification on the setting thread, after the lock is released.
//
// Threads: any (one lock).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/MPMediaItemProperty.h"

// Cover art: the encoded image bytes (PNG or JPEG).
class MPMediaItemArtwork {
 public:
  explicit MPMediaItemArtwork(std::vector<uint8_t> imageData) : imageData_(std::move(imageData)) {}
  const std::vector<uint8_t>& imageData() const { return imageData_; }

 private:
  std::vector<uint8_t> imageData_;
};

// Posted (no object) after the information or the playback state was set.
inline const std::string MPNowPlayingInfoDidChangeNotification = "MPNowPlayingInfoDidChangeNotification";

// Unknown lets observers infer the state from the information: none is stopped, a playback rate of
// 0 is paused, anything else playing.
enum class MPNowPlayingPlaybackState { Unknown, Playing, Paused, Stopped, Interrupted };

using MPNowPlayingValue = std::variant<std::string, double, std::shared_ptr<MPMediaItemArtwork>>;
using MPNowPlayingInfo = std::map<std::string, MPNowPlayingValue>;

inline const std::string MPNowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
inline const std::string MPNowPlayingInfoPropertyElapsedPlaybackTime = "MPNowPlayingInfoPropertyElapsedPlaybackTime";

class MPNowPlayingInfoCenter {
 public:
  static MPNowPlayingInfoCenter& defaultCenter();

  // Null (no value) when nothing is playing.
  std::optional<MPNowPlayingInfo> nowPlayingInfo() const;
  void setNowPlayingInfo(std::optional<MPNowPlayingInfo> info);
  MPNowPlayingPlaybackState playbackState() const;
  void setPlaybackState(MPNowPlayingPlaybackState state);
  // How often the information was set (tests check what was published, and when).
  uint64_t publishCount() const;

 private:
  MPNowPlayingInfoCenter() = default;
  mutable std::mutex mutex_;
  std::optional<MPNowPlayingInfo> info_;
  uint64_t publishCount_ = 0;
  MPNowPlayingPlaybackState playbackState_ = MPNowPlayingPlaybackState::Unknown;
};
