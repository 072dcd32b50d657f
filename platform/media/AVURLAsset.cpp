/*
 * Opens the file once with the decoder to learn whether it has video, its duration and sample
 * rate, and builds at most one audio track over the whole file; any failure leaves no tracks.
 */
#include "platform/media/AVURLAsset.h"

#include <cmath>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioDurationProbe.h"

namespace {

// A URL asset's single audio track: its file from start to end.
class FileAudioTrack : public AVAssetTrack {
 public:
  FileAudioTrack(const std::string& path, double seconds, int32_t timescale)
      : AVAssetTrack(1, AVMediaTypeAudio, timescale) {
    segments_.push_back(AVTrackSegment{path, 0, seconds, 0, seconds});
  }
};

}  // namespace

std::shared_ptr<AVURLAsset> AVURLAsset::URLAssetWithURL(const std::string& path) {
  std::shared_ptr<AVURLAsset> asset(new AVURLAsset(path));
  asset->load();
  return asset;
}

void AVURLAsset::load() {
  AudioDecoder decoder;
  if (!decoder.open(path_)) return;
  hasVideo_ = decoder.hasVideo();
  double seconds = decoder.duration();
  // A duration that is zero, negative or NaN falls back to the separate probe.
  if (!(seconds > 0)) seconds = AudioDurationProbe::durationOfFile(path_);
  if (!std::isfinite(seconds) || seconds <= 0) return;
  timescale_ = int32_t(std::lround(decoder.sourceSampleRate()));
  if (timescale_ <= 0) timescale_ = 44100;
  tracks_.push_back(std::make_shared<FileAudioTrack>(path_, seconds, timescale_));
}
