/*
 * Derives durations from segment lists. A track ends where its last segment ends, and an asset
 * lasts as long as its longest track, in the asset's timescale.
 */
#include "platform/media/AVAsset.h"

#include <algorithm>

double AVAssetTrack::durationSeconds() const {
  // Relies on segments being sorted by targetStart, so the last one ends latest.
  return segments_.empty() ? 0.0 : segments_.back().targetStart + segments_.back().targetDuration;
}

CMTimeRange AVAssetTrack::timeRange() const {
  return CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(durationSeconds(), naturalTimeScale_));
}

CMTime AVAsset::duration() const {
  double longest = 0;
  for (const auto& track : tracks_) longest = std::max(longest, track->durationSeconds());
  return CMTimeMakeWithSeconds(longest, timescale_);
}

std::vector<std::shared_ptr<AVAssetTrack>> AVAsset::tracksWithMediaType(const AVMediaKind& mediaType) const {
  std::vector<std::shared_ptr<AVAssetTrack>> result;
  for (const auto& track : tracks_)
    if (track->mediaType() == mediaType) result.push_back(track);
  return result;
}
