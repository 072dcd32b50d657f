#pragma once
// An asset assembled from time ranges of other assets' tracks. Inserting a range copies the
// source track's segments for that range (a composition of compositions stays flat), shifting
// what lies at and after the insertion point; scaling a range stretches every track's segments
// in it, so that the reader plays them faster or slower with the pitch kept.
//
// Threads: built on one thread (the edit job's).
#include <memory>
#include <string>

#include "platform/media/AVAsset.h"

class AVMutableCompositionTrack : public AVAssetTrack {
 public:
  AVMutableCompositionTrack(CMPersistentTrackID trackID, AVMediaKind mediaType, int32_t timescale)
      : AVAssetTrack(trackID, std::move(mediaType), timescale) {}

  // Inserts `timeRange` of `ofTrack` at `atTime`. A range that runs past the source's end is
  // inserted up to that end. False with `error` set when the track is null, a time is invalid or
  // negative, or the range starts past the source's end.
  bool insertTimeRange(const CMTimeRange& timeRange, const AVAssetTrack* ofTrack, CMTime atTime,
                       std::string* error = nullptr);
  // Moves everything at and after the range's start later by its duration, leaving silence.
  void insertEmptyTimeRange(const CMTimeRange& timeRange);
  // Stretches [start, start + duration) to `toDuration`; what follows moves accordingly.
  void scaleTimeRange(double start, double duration, double toDuration);

 private:
  void splitAt(double time);
  void shiftFrom(double time, double by);
};

class AVMutableComposition : public AVAsset {
 public:
  static std::shared_ptr<AVMutableComposition> composition();
  // `preferredTrackID` kCMPersistentTrackID_Invalid: the next free id.
  std::shared_ptr<AVMutableCompositionTrack> addMutableTrackWithMediaType(const AVMediaKind& mediaType,
                                                                          CMPersistentTrackID preferredTrackID);
  // Scales the range on every track. A duration of 0 or less, or NaN, does nothing.
  void scaleTimeRange(const CMTimeRange& timeRange, CMTime toDuration);

 private:
  AVMutableComposition() = default;
  CMPersistentTrackID nextTrackID_ = 1;
};
