/*
 * Keeps each track's volume points and ramps, and answers the gain at a time. A plain volume is
 * stored as a point with zero length, and a ramp as a span from its start to its end. volumeAt
 * picks one point, and the mix forwards each query to the parameters that name the track.
 */
#include "platform/media/AVAudioMix.h"

#include <cmath>

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
    const AVAssetTrack* track) {
  auto params = std::make_shared<AVMutableAudioMixInputParameters>();
  params->trackID_ = track ? track->trackID() : kCMPersistentTrackID_Invalid;
  return params;
}

void AVMutableAudioMixInputParameters::setVolume(float volume, CMTime atTime) {
  double t = CMTimeGetSeconds(atTime);
  // A non-finite time or volume is dropped, so no NaN gain is ever stored.
  if (!std::isfinite(t) || !std::isfinite(volume)) return;
  points_.push_back(Point{t, t, volume, volume});
}

void AVMutableAudioMixInputParameters::setVolumeRampFromStartVolume(float startVolume, float endVolume,
                                                                    const CMTimeRange& timeRange) {
  double start = CMTimeGetSeconds(timeRange.start), duration = CMTimeGetSeconds(timeRange.duration);
  if (!std::isfinite(start) || !std::isfinite(duration) || duration < 0) return;
  points_.push_back(Point{start, start + duration, startVolume, endVolume});
}

float AVMutableAudioMixInputParameters::volumeAt(double seconds) const {
  // The latest-set point that has begun decides: inside a ramp it interpolates, after it holds.
  const Point* best = nullptr;
  // With `>=`, a later-set point wins when two share a start.
  for (const auto& p : points_)
    if (p.start <= seconds && (!best || p.start >= best->start)) best = &p;
  if (!best) return 1.0f;
  if (seconds >= best->end || best->end <= best->start) return best->to;
  // A ramp over 2..4 s from 0 to 1, asked at 3 s, gives f = 0.5 and a gain of 0.5.
  double f = (seconds - best->start) / (best->end - best->start);
  return float(best->from + (best->to - best->from) * f);
}

float AVMutableAudioMix::volumeAt(CMPersistentTrackID trackID, double seconds) const {
  // The first non-null parameters naming the track decide; later duplicates are ignored.
  for (const auto& p : params_)
    if (p && p->trackID() == trackID) return p->volumeAt(seconds);
  return 1.0f;
}
