#pragma once
// Reads an asset as interleaved linear PCM. The audio-mix output renders the given tracks onto
// the asset's timeline at the requested rate and channel count (decoding each segment's source
// file, stretching segments whose length was scaled, with the pitch kept), applies the audio
// mix's volumes and ramps, sums the tracks and hands out buffers of up to 8192 frames in the
// requested sample format. Samples are clipped to full scale, also in float output.
//
// Integer output is rounded half away from zero at full scale 2^(bits-1) - 1, except where
// nothing changes the samples: a single track whose every segment plays an integer PCM file of
// the output's depth, rate and channel count unstretched is copied sample for sample wherever its
// volume is 1 (a conversion, crop or cut of such a file is bit-exact); elsewhere its integers are
// turned into float exactly as the decoder would, so the result is the same as the float path's.
//
// Memory stays flat with the asset's length: one decoder per track and one buffer at a time.
//
// Threads: one thread at a time (the edit job's).
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVAudioSettings.h"
#include "platform/media/CMSampleBuffer.h"

enum class AVAssetReaderStatus { Unknown, Reading, Completed, Failed, Cancelled };

class AVAssetReaderAudioMixOutput {
 public:
  // Settings: AVFormatIDKey linear PCM, AVSampleRateKey, AVNumberOfChannelsKey (1 or 2),
  // AVLinearPCMBitDepthKey (16, 24 or 32), AVLinearPCMIsFloatKey (32 bits only),
  // AVLinearPCMIsBigEndianKey. Settings the reader cannot produce make startReading fail.
  static std::shared_ptr<AVAssetReaderAudioMixOutput> assetReaderAudioMixOutputWithAudioTracks(
      std::vector<std::shared_ptr<AVAssetTrack>> tracks, AVAudioSettings settings);
  ~AVAssetReaderAudioMixOutput();

  void setAudioMix(std::shared_ptr<AVMutableAudioMix> mix) { mix_ = std::move(mix); }
  // The next buffer; null at the end, after a failure or a cancel (the reader's status tells).
  CMSampleBufferRef copyNextSampleBuffer();

 private:
  friend class AVAssetReader;
  struct TrackState;
  AVAssetReaderAudioMixOutput() = default;
  bool start(std::string& error);
  // Renders `frames` frames of the track into `out`, in the decoders' sample type.
  bool renderTrack(TrackState& track, int64_t startFrame, size_t frames, uint8_t* out);
  // Whether every segment of the single track is integer PCM the output can copy.
  bool canCopyIntegers() const;
  void fail(const std::string& message);

  std::vector<std::shared_ptr<AVAssetTrack>> tracks_;
  AVAudioSettings settings_;
  std::shared_ptr<AVMutableAudioMix> mix_;
  AudioStreamBasicDescription format_{};
  std::vector<std::unique_ptr<TrackState>> states_;
  int64_t totalFrames_ = 0;
  int64_t position_ = 0;
  std::vector<float> mixBuffer_, trackBuffer_;
  bool copiesIntegers_ = false;  // the decoders hand out integers of the output's depth
  std::vector<uint8_t> integerBuffer_;
  AVAssetReaderStatus status_ = AVAssetReaderStatus::Unknown;
  std::string error_;
};

class AVAssetReader {
 public:
  // Never null for a non-null asset; `error` is set and the result null for a null asset.
  static std::shared_ptr<AVAssetReader> assetReaderWithAsset(std::shared_ptr<AVAsset> asset, std::string* error = nullptr);

  bool canAddOutput(const AVAssetReaderAudioMixOutput* output) const { return output && !output_; }
  void addOutput(std::shared_ptr<AVAssetReaderAudioMixOutput> output);
  // False (status Failed, error set) when the output's settings cannot be produced or no output
  // was added.
  bool startReading();
  void cancelReading();
  AVAssetReaderStatus status() const;
  // The failure's text; empty when none.
  std::string error() const;

 private:
  explicit AVAssetReader(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {}
  std::shared_ptr<AVAsset> asset_;
  std::shared_ptr<AVAssetReaderAudioMixOutput> output_;
  AVAssetReaderStatus status_ = AVAssetReaderStatus::Unknown;
  std::string error_;
};
