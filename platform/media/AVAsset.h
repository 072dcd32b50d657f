#pragma once
// Timed media: an asset is a set of tracks, each a list of segments on the asset's timeline that
// map a stretch of a source file onto it. A URL asset's track is one segment covering its file;
// a composition's tracks hold whatever time ranges were inserted into them (Linux has no asset
// framework, so readers render these segment lists through the decoder and the time-stretcher).
//
// Threads: an asset is built on one thread and read afterwards; readers copy its segments when
// they are created, so a composition changed later does not change a reader already made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVAudioSettings.h"
#include "platform/media/CMTime.h"

using CMPersistentTrackID = int32_t;
inline constexpr CMPersistentTrackID kCMPersistentTrackID_Invalid = 0;

// A stretch [targetStart, targetStart + targetDuration) of the track's timeline that plays the
// source file from sourceStart for sourceDuration seconds (sped up or slowed down when the two
// durations differ, with the pitch kept). Seconds throughout.
struct AVTrackSegment {
  std::string path;
  double sourceStart = 0;
  double sourceDuration = 0;
  double targetStart = 0;
  double targetDuration = 0;
};

class AVAssetTrack {
 public:
  AVAssetTrack(CMPersistentTrackID trackID, AVMediaKind mediaType, int32_t naturalTimeScale)
      : trackID_(trackID), mediaType_(std::move(mediaType)), naturalTimeScale_(naturalTimeScale) {}
  virtual ~AVAssetTrack() = default;

  CMPersistentTrackID trackID() const { return trackID_; }
  const AVMediaKind& mediaType() const { return mediaType_; }
  int32_t naturalTimeScale() const { return naturalTimeScale_; }
  // Seconds up to the end of the last segment.
  double durationSeconds() const;
  CMTimeRange timeRange() const;
  // Sorted by targetStart, never overlapping; gaps between them are silence.
  const std::vector<AVTrackSegment>& segments() const { return segments_; }

 protected:
  CMPersistentTrackID trackID_;
  AVMediaKind mediaType_;
  int32_t naturalTimeScale_;
  std::vector<AVTrackSegment> segments_;
};

class AVAsset {
 public:
  virtual ~AVAsset() = default;
  // The longest track; its timescale is the asset's own (the sample rate of a file's audio).
  virtual CMTime duration() const;
  std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaType(const AVMediaKind& mediaType) const;
  const std::vector<std::shared_ptr<AVAssetTrack>>& tracks() const { return tracks_; }

 protected:
  int32_t timescale_ = 44100;
  std::vector<std::shared_ptr<AVAssetTrack>> tracks_;
};
