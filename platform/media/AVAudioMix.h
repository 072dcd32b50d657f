#pragma once
// Per-track volumes for reading an asset: a volume that holds from a time on, and linear ramps
// over time ranges. A track without parameters plays at 1.0.
//
// Threads: built on one thread; readers copy the mix when it is handed to them.
#include <memory>
#include <vector>

#include "platform/media/AVAsset.h"

class AVMutableAudioMixInputParameters {
 public:
  // Parameters for `track` (its id is kept; null gives the invalid id, which matches no track).
  static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(const AVAssetTrack* track);

  CMPersistentTrackID trackID() const { return trackID_; }
  void setTrackID(CMPersistentTrackID id) { trackID_ = id; }
  // `volume` from `time` on (until the next point or ramp).
  void setVolume(float volume, CMTime atTime);
  // From `startVolume` to `endVolume` over the range; `endVolume` holds after it.
  void setVolumeRampFromStartVolume(float startVolume, float endVolume, const CMTimeRange& timeRange);
  // The gain at `seconds` on the asset's timeline.
  float volumeAt(double seconds) const;

 private:
  struct Point {
    double start, end;  // start == end for a plain volume
    float from, to;
  };
  CMPersistentTrackID trackID_ = kCMPersistentTrackID_Invalid;
  std::vector<Point> points_;  // in the order set; a later one wins where they overlap
};

class AVMutableAudioMix {
 public:
  static std::shared_ptr<AVMutableAudioMix> audioMix() { return std::make_shared<AVMutableAudioMix>(); }
  const std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>>& inputParameters() const { return params_; }
  void setInputParameters(std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> params) {
    params_ = std::move(params);
  }
  // The gain of track `trackID` at `seconds` (1.0 when no parameters name the track).
  float volumeAt(CMPersistentTrackID trackID, double seconds) const;

 private:
  std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> params_;
};
