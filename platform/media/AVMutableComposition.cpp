/*
 * Edits the segment lists of composition tracks in seconds, where each segment maps a span of the
 * track's timeline onto a span of a source. Inserting and scaling first split any segment that
 * straddles an edit point with splitAt, then move the later segments, so no edit cuts through a
 * segment. After an insertion the segments are sorted by target start. The composition gives each
 * new track an id not yet in use and a timescale of one million.
 */
#include "platform/media/AVMutableComposition.h"

#include <algorithm>
#include <cmath>

namespace {

// Times closer than this are one point of the timeline (well below one sample at any rate).
constexpr double kEpsilon = 1e-9;

double endOf(const AVTrackSegment& s) { return s.targetStart + s.targetDuration; }

// The part of `s` that lies on [from, to) of its timeline, mapped proportionally onto its source.
AVTrackSegment clipped(const AVTrackSegment& s, double from, double to) {
  // Example: a segment at 10 s lasting 4 s over source 2 s for 8 s has a ratio of 2; clipped to
  // [11, 20) it starts at 11, lasts 3 s and maps to source 4 s for 6 s. A zero-length segment uses
  // a ratio of 1.
  AVTrackSegment part = s;
  const double a = std::max(from, s.targetStart), b = std::min(to, endOf(s));
  const double ratio = s.targetDuration > 0 ? s.sourceDuration / s.targetDuration : 1.0;
  part.targetStart = a;
  part.targetDuration = std::max(0.0, b - a);
  part.sourceStart = s.sourceStart + (a - s.targetStart) * ratio;
  part.sourceDuration = part.targetDuration * ratio;
  return part;
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Splits only the first segment that holds time more than kEpsilon inside both of its ends; a time
// on a boundary or in a gap changes nothing.
void AVMutableCompositionTrack::splitAt(double time) {
  for (size_t i = 0; i < segments_.size(); ++i) {
    const AVTrackSegment s = segments_[i];
    if (time > s.targetStart + kEpsilon && time < endOf(s) - kEpsilon) {
      segments_[i] = clipped(s, s.targetStart, time);
      segments_.insert(segments_.begin() + ptrdiff_t(i) + 1, clipped(s, time, endOf(s)));
      return;
    }
  }
}

void AVMutableCompositionTrack::shiftFrom(double time, double by) {
  // Moves each segment that starts at or after time; after splitAt no segment crosses time, so
  // none is torn.
  for (auto& s : segments_)
    if (s.targetStart >= time - kEpsilon) s.targetStart += by;
}

bool AVMutableCompositionTrack::insertTimeRange(const CMTimeRange& timeRange, const AVAssetTrack* ofTrack,
                                                CMTime atTime, std::string* error) {
  if (!ofTrack) return fail(error, "No source track to insert from");
  const double start = CMTimeGetSeconds(timeRange.start), duration = CMTimeGetSeconds(timeRange.duration);
  const double at = CMTimeGetSeconds(atTime);
  if (!std::isfinite(start) || !std::isfinite(duration) || !std::isfinite(at) || start < 0 || duration < 0 || at < 0)
    return fail(error, "The time range to insert is not valid");
  const double sourceEnd = ofTrack->durationSeconds();
  // A start past the source's end fails, but a range that runs past it is trimmed to the source,
  // and an empty result succeeds with no change.
  if (start > sourceEnd + kEpsilon) return fail(error, "The time range to insert lies after the end of its source");
  const double end = std::min(start + duration, sourceEnd);
  const double length = std::max(0.0, end - start);
  if (length <= kEpsilon) return true;

  std::vector<AVTrackSegment> parts;
  for (const auto& s : ofTrack->segments()) {
    // Source segments outside [start, end) are skipped; the rest are clipped and moved so that
    // start lands on at.
    if (endOf(s) <= start + kEpsilon || s.targetStart >= end - kEpsilon) continue;
    AVTrackSegment part = clipped(s, start, end);
    part.targetStart = at + (part.targetStart - start);
    parts.push_back(part);
  }
  // Splitting and shifting open a gap as long as the insert at `at` before the new parts are
  // added.
  splitAt(at);
  shiftFrom(at, length);
  segments_.insert(segments_.end(), parts.begin(), parts.end());
  std::sort(segments_.begin(), segments_.end(),
            [](const AVTrackSegment& a, const AVTrackSegment& b) { return a.targetStart < b.targetStart; });
  return true;
}

void AVMutableCompositionTrack::insertEmptyTimeRange(const CMTimeRange& timeRange) {
  const double start = CMTimeGetSeconds(timeRange.start), duration = CMTimeGetSeconds(timeRange.duration);
  // An invalid or empty range is ignored.
  if (!std::isfinite(start) || !std::isfinite(duration) || start < 0 || duration <= 0) return;
  splitAt(start);
  shiftFrom(start, duration);
}

void AVMutableCompositionTrack::scaleTimeRange(double start, double duration, double toDuration) {
  splitAt(start);
  splitAt(start + duration);
  // Source spans stay as they are, so a scaled segment plays its source over the new length.
  // Example: scaling [2, 4) to 6 s gives a factor of 3; a segment at 3 s lasting 1 s becomes one
  // at 5 s lasting 3 s, and one at 4 s moves to 8 s.
  const double end = start + duration, factor = toDuration / duration;
  for (auto& s : segments_) {
    if (s.targetStart >= end - kEpsilon) {
      s.targetStart += toDuration - duration;
    } else if (s.targetStart >= start - kEpsilon) {
      s.targetStart = start + (s.targetStart - start) * factor;
      s.targetDuration *= factor;
    }
  }
}

std::shared_ptr<AVMutableComposition> AVMutableComposition::composition() {
  std::shared_ptr<AVMutableComposition> composition(new AVMutableComposition());
  composition->timescale_ = 1000000;
  return composition;
}

std::shared_ptr<AVMutableCompositionTrack> AVMutableComposition::addMutableTrackWithMediaType(
    const AVMediaKind& mediaType, CMPersistentTrackID preferredTrackID) {
  CMPersistentTrackID id = preferredTrackID;
  // A preferred id already in use, or the invalid id, falls back to nextTrackID_, which is kept
  // above every id handed out.
  for (const auto& track : tracks_)
    if (track->trackID() == id) id = kCMPersistentTrackID_Invalid;
  if (id == kCMPersistentTrackID_Invalid) id = nextTrackID_;
  nextTrackID_ = std::max(nextTrackID_, id + 1);
  auto track = std::make_shared<AVMutableCompositionTrack>(id, mediaType, timescale_);
  tracks_.push_back(track);
  return track;
}

void AVMutableComposition::scaleTimeRange(const CMTimeRange& timeRange, CMTime toDuration) {
  const double start = CMTimeGetSeconds(timeRange.start), duration = CMTimeGetSeconds(timeRange.duration);
  const double to = CMTimeGetSeconds(toDuration);
  // A zero, negative or non-finite duration or target is ignored before any track is touched;
  // otherwise every track is scaled over the same range.
  if (!std::isfinite(start) || !(duration > 0) || !(to > 0) || !std::isfinite(to)) return;
  for (auto& track : tracks_) static_cast<AVMutableCompositionTrack&>(*track).scaleTimeRange(start, duration, to);
}
