// The edit steps of an Editor job, each a composition of time ranges of the previous result:
// split, mix, merge, then cut or crop, pitch, volume and speed.
#include <algorithm>
#include <cmath>

#include "audio/Editor.h"
#include "library/Helper.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AVURLAsset.h"

namespace {

// Rounds seconds to the nearest tick of the given timescale, so each range is in its source
// track's own units.
CMTime at(double seconds, int32_t timescale) { return CMTimeMakeWithSeconds(seconds, timescale); }

// A null asset yields no tracks, so the loops below add nothing.
std::vector<std::shared_ptr<AVAssetTrack>> audioTracks(const std::shared_ptr<AVAsset>& asset) {
  return asset ? asset->tracksWithMediaType(AVMediaTypeAudio) : std::vector<std::shared_ptr<AVAssetTrack>>{};
}

}  // namespace

// Cuts the recording into consecutive parts, one composition per span between boundaries, the last
// ending at allTime; for splitTimes_ {3, 7} and allTime 10 the parts cover 0–3, 3–7 and 7–10 s.
std::vector<std::shared_ptr<AVAsset>> Editor::splitInputs(const std::string& url, double allTime) {
  auto asset = AVURLAsset::URLAssetWithURL(url);
  // An invalid duration has no usable timescale, so ranges are built on 44100 ticks per second
  // instead.
  const int32_t ts = asset->duration().isValid() ? asset->duration().timescale : 44100;
  std::vector<double> bounds = splitTimes_;
  bounds.push_back(allTime);
  std::vector<std::shared_ptr<AVAsset>> parts;
  double previous = 0;
  for (double bound : bounds) {
    auto composition = AVMutableComposition::composition();
    for (const auto& track : audioTracks(asset)) {
      auto part = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
      std::string error;
      // A boundary before the previous one, or past the end, is a range that cannot be inserted.
      if (!(bound > previous) ||
          !part->insertTimeRange(CMTimeRangeMake(at(previous, ts), at(bound - previous, ts)), track.get(), kCMTimeZero, &error)) {
        fail(error.empty() ? "The split times are not ascending within the recording" : error);
        break;
      }
    }
    // The part is kept even after a failure, so the result always holds splitTimes_.size() + 1
    // compositions; fail() records the problem.
    parts.push_back(composition);
    previous = bound;
  }
  return parts;
}

// Lays every input on its own tracks from time zero so they play together, with each input's
// volume taken from processParams_ by position.
std::shared_ptr<AVAsset> Editor::mixInputs() {
  const auto& params = *processParams_;
  std::vector<std::shared_ptr<AVURLAsset>> assets;
  std::vector<double> lengths;
  for (const auto& url : processURLs_) {
    assets.push_back(AVURLAsset::URLAssetWithURL(url));
    lengths.push_back(Helper::shared().realDurationWithAudioUrl(url));
  }
  // With isAlign_, the input at mixResultIndex_ sets the length all others are fitted to; an index
  // out of range gives 0.
  const double reference = mixResultIndex_ >= 0 && size_t(mixResultIndex_) < lengths.size() ? lengths[size_t(mixResultIndex_)] : 0;
  auto composition = AVMutableComposition::composition();
  std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> volumes;
  for (size_t j = 0; j < assets.size(); ++j) {
    const double d = lengths[j];
    if (!(d > 0)) {
      fail("Cannot read the length of " + processURLs_[j]);
      continue;
    }
    const int32_t ts = assets[j]->duration().timescale;
    // With isAlign_, a longer input is cut to the reference length.
    const double length = isAlign_ && d > reference ? reference : d;
    for (const auto& track : audioTracks(assets[j])) {
      auto target = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
      std::string error;
      if (!target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(length, ts)), track.get(), kCMTimeZero, &error)) {
        fail(error);
        break;
      }
      // Volumes only where the caller gave one; an input without an entry plays at full volume.
      if (j < params.size()) {
        auto volume = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(target.get());
        volume->setVolume(float(params[j]), kCMTimeZero);
        volumes.push_back(volume);
      }
      // A shorter input is looped from its start until it fills the reference: with a reference of
      // 10 s and an input of 4 s, copies of 4 s and 2 s land at 4 and 8 s.
      if (isAlign_ && d < reference) {
        for (double filled = length; filled < reference;) {
          const double copy = std::min(d, reference - filled);
          if (!target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(copy, ts)), track.get(), at(filled, ts), &error)) {
            fail(error);
            return nullptr;
          }
          filled += copy;
        }
      }
    }
  }
  // The mix replaces any earlier one and holds volumes only for inputs that processParams_ covers.
  audioMix_ = AVMutableAudioMix::audioMix();
  audioMix_->setInputParameters(volumes);
  return composition;
}

// Plays the inputs one after another: each input's tracks start at zero and are then pushed back
// by the total length of the inputs before them.
std::shared_ptr<AVAsset> Editor::mergerInputs() {
  auto composition = AVMutableComposition::composition();
  double offset = 0;
  for (const auto& url : processURLs_) {
    auto asset = AVURLAsset::URLAssetWithURL(url);
    const double d = Helper::shared().realDurationWithAudioUrl(url);
    if (!(d > 0)) {
      fail("Cannot read the length of " + url);
      continue;
    }
    const int32_t ts = asset->duration().timescale;
    for (const auto& track : audioTracks(asset)) {
      auto target = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
      std::string error;
      if (!target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(d, ts)), track.get(), kCMTimeZero, &error)) {
        fail(error);
        break;
      }
      // Inserting empty time at zero shifts the just-inserted audio to start at offset; after
      // inputs of 5 s and 3 s, a third starts at 8 s.
      if (offset > 0) target->insertEmptyTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(offset, 1000000000)));
    }
    // Only inputs with a readable length advance the offset, so a skipped input leaves no gap.
    offset += d;
  }
  return composition;
}

// Shared by cut and crop: crop keeps startTime_ to endTime(), cut removes that range and joins
// what is left; with allTime 60, start 10 and end 20, crop gives 10 s and cut gives 0–10 followed
// by 20–60, 50 s.
std::shared_ptr<AVAsset> Editor::rangeAsset(const std::shared_ptr<AVAsset>& asset, double allTime, bool cut) {
  const int32_t ts = asset->duration().timescale;
  // The range is clamped to the recording, so a range past its end neither fails nor makes the
  // progress total longer than what is read.
  const double s = std::clamp(startTime_, 0.0, allTime);
  // An end before the start becomes the start, an empty range.
  const double e = std::clamp(endTime(), s, allTime);
  // A ringtone gets a fresh mix with one parameter per track only when no earlier step made one;
  // an existing mix is left untouched.
  const bool mixWasNull = !audioMix_;
  if (mixWasNull && isRing_) audioMix_ = AVMutableAudioMix::audioMix();
  std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> params;
  auto composition = AVMutableComposition::composition();
  for (const auto& track : audioTracks(asset)) {
    auto target = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    if (mixWasNull) params.push_back(AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(target.get()));
    std::string error;
    bool ok = true;
    if (!cut) {
      ok = target->insertTimeRange(CMTimeRangeMake(at(s, ts), at(e - s, ts)), track.get(), kCMTimeZero, &error);
    } else if (s <= 0) {
      ok = target->insertTimeRange(CMTimeRangeMake(at(e, ts), at(allTime - e, ts)), track.get(), kCMTimeZero, &error);
    } else if (e >= allTime) {
      ok = target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(s, ts)), track.get(), kCMTimeZero, &error);
    } else {
      ok = target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(s, ts)), track.get(), kCMTimeZero, &error) &&
           target->insertTimeRange(CMTimeRangeMake(at(e, ts), at(allTime - e, ts)), track.get(), at(s, ts), &error);
    }
    if (!ok) {
      fail(error);
      break;
    }
  }
  // allTime_ becomes the length of the result, used as the progress total.
  allTime_ = cut ? allTime - (e - s) : e - s;
  // The ringtone mix parameters and subAudioMix() apply only when the input is longer than 10 s,
  // judged on its length before cutting.
  if (allTime > 10) {
    if (mixWasNull && isRing_) audioMix_->setInputParameters(params);
    subAudioMix();
  }
  return composition;
}

std::shared_ptr<AVAsset> Editor::cutAsset(const std::shared_ptr<AVAsset>& asset, double allTime) {
  return rangeAsset(asset, allTime, true);
}

std::shared_ptr<AVAsset> Editor::cropAsset(const std::shared_ptr<AVAsset>& asset, double allTime) {
  return rangeAsset(asset, allTime, false);
}

// Copies the first length seconds of every track; with a volume it also replaces audioMix_ with
// one setting that volume on each copied track, without one audioMix_ is kept as it is.
std::shared_ptr<AVMutableComposition> Editor::wholeRange(const std::shared_ptr<AVAsset>& asset, double length,
                                                         std::optional<float> volume) {
  const int32_t ts = asset->duration().timescale;
  auto composition = AVMutableComposition::composition();
  std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> volumes;
  for (const auto& track : audioTracks(asset)) {
    auto target = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    std::string error;
    if (!target->insertTimeRange(CMTimeRangeMake(kCMTimeZero, at(length, ts)), track.get(), kCMTimeZero, &error)) {
      fail(error);
      break;
    }
    if (volume) {
      auto params = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(target.get());
      params->setVolume(*volume, kCMTimeZero);
      volumes.push_back(params);
    }
  }
  if (volume) {
    audioMix_ = AVMutableAudioMix::audioMix();
    audioMix_->setInputParameters(volumes);
  }
  return composition;
}

std::shared_ptr<AVAsset> Editor::pitchAsset(const std::shared_ptr<AVAsset>& asset, double allTime) {
  if (!(pitchShift_ > 0) || !std::isfinite(pitchShift_)) {
    fail("The pitch factor must be above 0");
    return nullptr;
  }
  // The pitch step always plays at a volume of 0.4.
  auto composition = wholeRange(asset, allTime, 0.4f);
  // The time is stretched by a step of the factor: below 1 the audio gets 5% longer, from 1 up to
  // 1.5 5% shorter, from 1.5 up 10% shorter; 20 s at factor 2 becomes 18 s.
  const double factor = pitchShift_ < 1.0f ? 1.05 : pitchShift_ < 1.5f ? 0.95 : 0.9;
  composition->scaleTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(allTime, 1000000)),
                              CMTimeMakeWithSeconds(allTime * factor, 1000000));
  // The length is read back from the composition so it reflects the scaled duration.
  allTime_ = CMTimeGetSeconds(composition->duration());
  return composition;
}

// Plays the whole input at volumeZoom_ through the mix that wholeRange installs.
std::shared_ptr<AVAsset> Editor::volumeZoomAsset(const std::shared_ptr<AVAsset>& asset, double allTime) {
  auto composition = wholeRange(asset, allTime, volumeZoom_);
  allTime_ = CMTimeGetSeconds(composition->duration());
  return composition;
}

std::shared_ptr<AVAsset> Editor::adjustSpeedAsset(const std::shared_ptr<AVAsset>& asset, double allTime) {
  auto composition = wholeRange(asset, allTime, std::nullopt);
  // The new duration is allTime times scale_, so 10 s at a scale of 0.5 becomes 5 s, played
  // faster.
  composition->scaleTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(allTime, 1000000)),
                              CMTimeMakeWithSeconds(allTime * double(scale_), 1000000));
  allTime_ = CMTimeGetSeconds(composition->duration());
  return composition;
}
