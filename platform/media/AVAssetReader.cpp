/*
 * Renders an asset's audio tracks into linear PCM sample buffers. start checks the output
 * settings, fixes the format and copies each track's segments into a TrackState;
 * copyNextSampleBuffer then yields up to 8192 frames per call until the longest track ends.
 * renderTrack plays gaps as silence and segments through a decoder, plus a time stretcher when
 * durations differ. A single unstretched track whose files match the integer output is decoded as
 * integers and copied; otherwise tracks render as float, take the mix's volume, are summed and
 * converted once.
 */
#include "platform/media/AVAssetReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioTimePitch.h"

namespace {

// Frames per sample buffer. It also sizes mixBuffer_, trackBuffer_ and integerBuffer_, so
// renderTrack is never asked for more.
constexpr size_t kBufferFrames = 8192;
constexpr size_t kChunkFrames = 4096;  // source frames fed to a stretcher at a time

// Rounds to the nearest frame: 1.5 s at 44100 Hz is frame 66150. Every segment edge goes through
// this, so a segment ending when the next starts meets it on the same frame.
int64_t frameAt(double seconds, double rate) { return std::llround(seconds * rate); }

template <class T>
void put(uint8_t* out, T bits, bool bigEndian) {
  // Writes the sizeof(T) bytes most significant first when bigEndian, so 0x1234 becomes 12 34;
  // otherwise it becomes 34 12.
  for (size_t i = 0; i < sizeof(T); ++i)
    out[i] = uint8_t(bits >> (bigEndian ? (sizeof(T) - 1 - i) * 8 : i * 8));
}

// Writes the low 24 bits of value in the chosen byte order. Both callers pass values already
// inside the 24-bit range.
void put24(uint8_t* out, int32_t value, bool bigEndian) {
  for (int b = 0; b < 3; ++b) out[b] = uint8_t(uint32_t(value) >> (bigEndian ? (2 - b) * 8 : b * 8));
}

// Full scale clip; NaN becomes silence.
float clipped(float v) { return v >= -1.0f ? (v <= 1.0f ? v : 1.0f) : (v < -1.0f ? -1.0f : 0.0f); }

// std::lround of a value well inside the int32 range, without the library call: the addition is
// exact in double for every float or 47-bit product, so halves round away from zero as lround does.
int32_t roundHalfAway(double v) { return int32_t(v + (v < 0 ? -0.5 : 0.5)); }

}  // namespace

// Answers null for non-PCM formats, a zero frame size, a length that is not whole frames, or null
// bytes with a nonzero length. Example: 12 bytes of 4-byte stereo 16-bit frames give numSamples 3.
CMSampleBufferRef CMSampleBufferCreate(const void* bytes, size_t length, const AudioStreamBasicDescription& format,
                                       CMTime presentationTimeStamp) {
  if (format.mFormatID != kAudioFormatLinearPCM || format.mBytesPerFrame == 0 || length % format.mBytesPerFrame != 0 ||
      (length > 0 && !bytes))
    return nullptr;
  auto buffer = std::make_shared<CMSampleBuffer>();
  buffer->format = format;
  buffer->presentationTimeStamp = presentationTimeStamp;
  buffer->numSamples = int64_t(length / format.mBytesPerFrame);
  buffer->data.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  return buffer;
}

// The render position of one track: the segment being played and its decoder and stretcher.
struct AVAssetReaderAudioMixOutput::TrackState {
  CMPersistentTrackID trackID = 0;
  std::vector<AVTrackSegment> segments;
  // Index of the segment now playing. It equals segments.size() once the track is past its last
  // segment, and from then on renderTrack writes silence.
  size_t segment = 0;
  bool opened = false;
  AudioDecoder decoder;
  AudioTimePitch stretcher;
  bool stretched = false;
  // Set once the stretcher has been told the source ended; after that only its remaining output is
  // pulled.
  bool drained = false;
  // Source frames the open segment may still decode. Each read counts it down, so nothing past
  // sourceDuration is played.
  int64_t sourceFramesLeft = 0;
  std::vector<float> chunk;
};

std::shared_ptr<AVAssetReaderAudioMixOutput> AVAssetReaderAudioMixOutput::assetReaderAudioMixOutputWithAudioTracks(
    std::vector<std::shared_ptr<AVAssetTrack>> tracks, AVAudioSettings settings) {
  std::shared_ptr<AVAssetReaderAudioMixOutput> output(new AVAssetReaderAudioMixOutput());
  output->tracks_ = std::move(tracks);
  output->settings_ = std::move(settings);
  return output;
}

AVAssetReaderAudioMixOutput::~AVAssetReaderAudioMixOutput() = default;

bool AVAssetReaderAudioMixOutput::start(std::string& error) {
  const PlistValue settings(settings_);
  const auto formatID = settings[AVFormatIDKey].integerValue();
  const double rate = settings[AVSampleRateKey].realValue().value_or(0);
  const int64_t channels = settings[AVNumberOfChannelsKey].integerValue().value_or(0);
  const int64_t bits = settings[AVLinearPCMBitDepthKey].integerValue().value_or(16);
  const bool isFloat = settings[AVLinearPCMIsFloatKey].boolValue().value_or(false);
  const bool bigEndian = settings[AVLinearPCMIsBigEndianKey].boolValue().value_or(false);
  // A missing format ID counts as linear PCM, and missing bits or byte-order flags default to
  // 16-bit little-endian integer. A missing rate or channel count reads as 0 and fails. Accepted:
  // 1000–384000 Hz, mono or stereo, 32-bit float, or 16, 24 or 32-bit integer.
  if (formatID.value_or(kAudioFormatLinearPCM) != kAudioFormatLinearPCM || !(rate >= 1000 && rate <= 384000) ||
      channels < 1 || channels > 2 || (isFloat ? bits != 32 : (bits != 16 && bits != 24 && bits != 32))) {
    error = "The reader's output settings are not linear PCM it can produce";
    status_ = AVAssetReaderStatus::Failed;
    return false;
  }
  format_.mSampleRate = rate;
  format_.mFormatID = kAudioFormatLinearPCM;
  format_.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) |
                         kAudioFormatFlagIsPacked | (bigEndian ? kAudioFormatFlagIsBigEndian : 0);
  format_.mChannelsPerFrame = uint32_t(channels);
  format_.mBitsPerChannel = uint32_t(bits);
  // Frames are packed, so stereo 24-bit gives 2 * 24 / 8 = 6 bytes per frame.
  format_.mBytesPerFrame = format_.mBytesPerPacket = uint32_t(channels * bits / 8);
  format_.mFramesPerPacket = 1;

  double end = 0;
  for (const auto& track : tracks_) {
    if (!track) continue;
    auto state = std::make_unique<TrackState>();
    state->trackID = track->trackID();
    state->segments = track->segments();
    end = std::max(end, track->durationSeconds());
    states_.push_back(std::move(state));
  }
  // The output lasts until the longest track ends; with no tracks this is 0 frames.
  totalFrames_ = frameAt(end, rate);
  mixBuffer_.assign(kBufferFrames * size_t(channels), 0.0f);
  copiesIntegers_ = canCopyIntegers();
  if (copiesIntegers_) {
    // 24-bit output is decoded as Int32 too, hence 4 bytes per sample for everything but 16 bits.
    // renderTrack derives its frame size from this buffer's size.
    integerBuffer_.assign(kBufferFrames * size_t(channels) * (bits == 16 ? 2 : 4), 0);
    for (auto& state : states_)
      state->decoder.setSampleType(bits == 16 ? AudioDecoder::SampleType::Int16 : AudioDecoder::SampleType::Int32);
  } else if (states_.size() > 1) {
    // A separate per-track buffer is needed only when several tracks are summed into mixBuffer_. A
    // single float track renders straight into mixBuffer_.
    trackBuffer_.assign(kBufferFrames * size_t(channels), 0.0f);
  }
  status_ = AVAssetReaderStatus::Reading;
  return true;
}

void AVAssetReaderAudioMixOutput::fail(const std::string& message) {
  // Keeps the first failure. A later call, or a call after completion or cancelling, changes
  // nothing.
  if (status_ != AVAssetReaderStatus::Reading) return;
  status_ = AVAssetReaderStatus::Failed;
  error_ = message;
  // Clearing the states releases every decoder and stretcher and destroys the TrackState
  // renderTrack is working on, so renderTrack returns straight after calling fail.
  states_.clear();
}

bool AVAssetReaderAudioMixOutput::canCopyIntegers() const {
  const uint32_t bits = format_.mBitsPerChannel;
  // Only a single track with integer output qualifies; several tracks are always summed in float.
  if ((format_.mFormatFlags & kAudioFormatFlagIsFloat) || (bits != 16 && bits != 24 && bits != 32) || states_.size() != 1)
    return false;
  std::vector<std::string> checked;
  for (const auto& s : states_.front()->segments) {
    // A stretched segment needs the float stretcher, so it rules the copy out. Segments with no
    // target duration skip this test.
    if (s.targetDuration > 0 && std::fabs(s.sourceDuration / s.targetDuration - 1.0) > 1e-6) return false;
    if (std::find(checked.begin(), checked.end(), s.path) != checked.end()) continue;
    AudioFileID file = nullptr;
    if (AudioFileOpenURL(s.path, kAudioFileReadPermission, 0, &file) != noErr || !file) return false;
    AudioStreamBasicDescription f{};
    uint32_t size = sizeof f;
    const bool read = AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &f) == noErr;
    AudioFileClose(file);
    if (!read || f.mFormatID != kAudioFormatLinearPCM || !(f.mFormatFlags & kAudioFormatFlagIsSignedInteger) ||
        (f.mFormatFlags & kAudioFormatFlagIsFloat) || f.mBitsPerChannel != bits ||
        f.mChannelsPerFrame != format_.mChannelsPerFrame || std::fabs(f.mSampleRate - format_.mSampleRate) > 1e-6)
      return false;
    checked.push_back(s.path);
  }
  return true;
}

// Writes `frames` frames of one track, starting at timeline frame startFrame, into out: as float,
// or as decoder integers on the integer path. Answers false after calling fail. Decoders open
// lazily at the current position, so a buffer starting inside a segment seeks straight there.
bool AVAssetReaderAudioMixOutput::renderTrack(TrackState& t, int64_t startFrame, size_t frames, uint8_t* out) {
  const double rate = format_.mSampleRate;
  const uint32_t ch = format_.mChannelsPerFrame;
  const size_t frameBytes = copiesIntegers_ ? integerBuffer_.size() / kBufferFrames : ch * sizeof(float);
  size_t filled = 0;
  while (filled < frames) {
    const int64_t p = startFrame + int64_t(filled);
    // Skips every segment that ends at or before p, closing the decoder and stretcher so the next
    // segment reopens them.
    while (t.segment < t.segments.size() &&
           frameAt(t.segments[t.segment].targetStart + t.segments[t.segment].targetDuration, rate) <= p) {
      ++t.segment;
      t.opened = false;
      t.decoder.close();
      t.stretcher.close();
    }
    // Past the last segment the next start is INT64_MAX, so the rest of the buffer becomes
    // silence.
    const int64_t segStart = t.segment < t.segments.size() ? frameAt(t.segments[t.segment].targetStart, rate) : INT64_MAX;
    if (segStart > p) {  // a gap: silence up to the next segment
      size_t n = size_t(std::min<int64_t>(int64_t(frames - filled), segStart - p));
      std::memset(out + filled * frameBytes, 0, n * frameBytes);
      filled += n;
      continue;
    }
    const AVTrackSegment& s = t.segments[t.segment];
    const int64_t segEnd = frameAt(s.targetStart + s.targetDuration, rate);
    if (!t.opened) {
      const double ratio = s.targetDuration > 0 ? s.sourceDuration / s.targetDuration : 1.0;
      // Converts how far p lies into the segment to source seconds. Example: a 10–20 s target
      // playing 5 s of source has ratio 0.5; at p = 12 s the decoder seeks to sourceStart + 1 s,
      // and 4 s of source remain.
      const double offset = double(p - segStart) / rate * ratio;
      if (!t.decoder.open(s.path, rate, ch) || !t.decoder.seek(s.sourceStart + offset)) {
        fail("Cannot read " + s.path + ": " + t.decoder.errorMessage());
        return false;
      }
      t.sourceFramesLeft = frameAt(s.sourceDuration - offset, rate);
      // A ratio within 1e-6 of 1 counts as unstretched. canCopyIntegers uses the same test, so the
      // integer path never reaches the float stretcher.
      t.stretched = std::fabs(ratio - 1.0) > 1e-6;
      t.drained = false;
      if (t.stretched && !t.stretcher.open(rate, ch, ratio)) {
        fail("Cannot change the speed of " + s.path);
        return false;
      }
      t.opened = true;
    }
    // Never reaches past the segment's end, so the next round of the loop moves on to the
    // following segment.
    const size_t want = size_t(std::min<int64_t>(int64_t(frames - filled), segEnd - p));
    uint8_t* bytes = out + filled * frameBytes;
    float* dst = reinterpret_cast<float*>(bytes);  // the stretcher's output: float decoders only
    size_t got = 0;
    if (!t.stretched) {
      size_t ask = size_t(std::min<int64_t>(int64_t(want), std::max<int64_t>(0, t.sourceFramesLeft)));
      got = ask > 0 ? t.decoder.readInterleaved(bytes, ask) : 0;
      t.sourceFramesLeft -= int64_t(got);
    } else {
      // One chunk of source in, whatever the filter has ready out: the stretcher never holds
      // more than a chunk or two, so memory stays flat however long the segment is.
      for (;;) {
        got += t.stretcher.pull(dst + got * ch, want - got);
        // Stops when want is met, or after the first pull following a drain, since no more input
        // will come.
        if (got >= want || t.drained) break;
        size_t ask = size_t(std::min<int64_t>(int64_t(kChunkFrames), std::max<int64_t>(0, t.sourceFramesLeft)));
        t.chunk.resize(kChunkFrames * ch);
        size_t n = ask > 0 ? t.decoder.read(t.chunk.data(), ask) : 0;
        t.sourceFramesLeft -= int64_t(n);
        if (n > 0) t.stretcher.push(t.chunk.data(), n);
        // A short read or an exhausted source ends the input. The stretcher is drained once so its
        // held tail comes out, unless the decoder failed, which is reported below.
        if (n < ask || t.sourceFramesLeft <= 0) {
          if (t.decoder.status() == AudioDecoder::Status::Error) break;
          t.stretcher.drain();
          t.drained = true;
        }
      }
    }
    if (t.decoder.status() == AudioDecoder::Status::Error) {
      fail("Cannot read " + s.path + ": " + t.decoder.errorMessage());
      return false;
    }
    // A source that ends before its segment does (or a stretcher that comes out short) is
    // padded with silence, so every segment keeps the length the timeline gives it.
    std::memset(bytes + got * frameBytes, 0, (want - got) * frameBytes);
    filled += want;
  }
  return true;
}

CMSampleBufferRef AVAssetReaderAudioMixOutput::copyNextSampleBuffer() {
  // Answers null when not reading, at the end (status becomes Completed and the states are freed),
  // or after a failure.
  if (status_ != AVAssetReaderStatus::Reading) return nullptr;
  if (position_ >= totalFrames_) {
    status_ = AVAssetReaderStatus::Completed;
    states_.clear();
    return nullptr;
  }
  const uint32_t ch = format_.mChannelsPerFrame;
  const double rate = format_.mSampleRate;
  // The last buffer is shorter: a track of 100000 frames ends with 100000 − 12 × 8192 = 1696
  // frames.
  const size_t frames = size_t(std::min<int64_t>(int64_t(kBufferFrames), totalFrames_ - position_));
  const size_t count = frames * ch;
  const bool big = format_.mFormatFlags & kAudioFormatFlagIsBigEndian;
  const bool isFloat = format_.mFormatFlags & kAudioFormatFlagIsFloat;
  const uint32_t bytes = format_.mBitsPerChannel / 8;
  auto buffer = std::make_shared<CMSampleBuffer>();
  buffer->format = format_;
  // The timestamp counts frames over the rounded rate, so frame 8192 at 44100 Hz is 8192/44100 s.
  buffer->presentationTimeStamp = CMTimeMake(position_, int32_t(std::lround(rate)));
  buffer->numSamples = int64_t(frames);
  buffer->data.resize(frames * format_.mBytesPerFrame);
  uint8_t* out = buffer->data.data();
  // Gains are sampled at the buffer's two ends. When they are equal the whole buffer uses one
  // gain; otherwise the mix is asked again for every frame. Without a mix both gains are 1, so
  // gainOf never touches mix_.
  const double t0 = double(position_) / rate, t1 = double(position_ + int64_t(frames)) / rate;
  // The gain of a track for sample i of this buffer.
  auto gainOf = [&](const TrackState& state, float g0, float g1, size_t i) {
    return g0 == g1 ? g0 : mix_->volumeAt(state.trackID, double(position_ + int64_t(i)) / rate);
  };

  if (copiesIntegers_) {
    TrackState& state = *states_.front();
    if (!renderTrack(state, position_, frames, integerBuffer_.data())) return nullptr;
    const float g0 = mix_ ? mix_->volumeAt(state.trackID, t0) : 1.0f;
    const float g1 = mix_ ? mix_->volumeAt(state.trackID, t1) : 1.0f;
    if (g0 == 1.0f && g1 == 1.0f) {
      // Nothing changes the samples: they are copied.
      if (bytes == 2) {
        const auto* in = reinterpret_cast<const int16_t*>(integerBuffer_.data());
        // Little-endian output on a little-endian machine matches the buffer's layout, so a memcpy
        // suffices; otherwise the bytes are reordered.
        if (!big && std::endian::native == std::endian::little)
          std::memcpy(out, in, count * 2);
        else
          for (size_t i = 0; i < count; ++i) put(out + 2 * i, uint16_t(in[i]), big);
      } else if (bytes == 3) {
        const auto* in = reinterpret_cast<const int32_t*>(integerBuffer_.data());
        for (size_t i = 0; i < count; ++i) put24(out + 3 * i, in[i] >> 8, big);
      } else if (!big && std::endian::native == std::endian::little) {
        std::memcpy(out, integerBuffer_.data(), count * 4);
      } else {
        const auto* in = reinterpret_cast<const int32_t*>(integerBuffer_.data());
        for (size_t i = 0; i < count; ++i) put(out + 4 * i, uint32_t(in[i]), big);
      }
      position_ += int64_t(frames);
      return buffer;
    }
    // The decoder's float of each sample (exact up to 24 bits: a power-of-two scale), then the gain.
    const uint8_t* in = integerBuffer_.data();
    for (size_t i = 0; i < frames; ++i) {
      const float g = gainOf(state, g0, g1, i);
      for (uint32_t c = 0; c < ch; ++c) {
        const size_t k = i * ch + c;
        float v;
        if (bytes == 2) {
          int16_t x;
          std::memcpy(&x, in + 2 * k, 2);
          v = float(x) * (1.0f / 32768.0f);
        } else {
          int32_t x;
          std::memcpy(&x, in + 4 * k, 4);
          v = float(x) * (1.0f / 2147483648.0f);
        }
        mixBuffer_[k] = v * g;
      }
    }
  } else if (states_.size() == 1) {
    // One track: rendered in place, then its gain.
    TrackState& state = *states_.front();
    if (!renderTrack(state, position_, frames, reinterpret_cast<uint8_t*>(mixBuffer_.data()))) return nullptr;
    const float g0 = mix_ ? mix_->volumeAt(state.trackID, t0) : 1.0f;
    const float g1 = mix_ ? mix_->volumeAt(state.trackID, t1) : 1.0f;
    if (g0 != 1.0f || g1 != 1.0f) {
      for (size_t i = 0; i < frames; ++i) {
        const float g = gainOf(state, g0, g1, i);
        for (uint32_t c = 0; c < ch; ++c) mixBuffer_[i * ch + c] *= g;
      }
    }
  } else {
    std::fill(mixBuffer_.begin(), mixBuffer_.begin() + ptrdiff_t(count), 0.0f);
    for (auto& state : states_) {
      // Each track overwrites trackBuffer_, then adds into mixBuffer_ with its own gain. The sum
      // may exceed full scale until it is clipped below.
      if (!renderTrack(*state, position_, frames, reinterpret_cast<uint8_t*>(trackBuffer_.data()))) return nullptr;
      const float g0 = mix_ ? mix_->volumeAt(state->trackID, t0) : 1.0f;
      const float g1 = mix_ ? mix_->volumeAt(state->trackID, t1) : 1.0f;
      for (size_t i = 0; i < frames; ++i) {
        const float g = gainOf(*state, g0, g1, i);
        for (uint32_t c = 0; c < ch; ++c) mixBuffer_[i * ch + c] += trackBuffer_[i * ch + c] * g;
      }
    }
  }

  // One conversion per sample, from the mixed float to the output's format.
  const float* mixed = mixBuffer_.data();
  if (isFloat) {
    // Floats are clipped to ±1 and written by their bit pattern, so the byte order applies to the
    // whole 32-bit word.
    for (size_t i = 0; i < count; ++i) put(out + 4 * i, std::bit_cast<uint32_t>(clipped(mixed[i])), big);
  } else if (bytes == 2 && !big && std::endian::native == std::endian::little) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    // Example: 0.5 × 32767 = 16383.5 rounds to 16384, and −1 maps to −32767, not −32768.
    for (size_t i = 0; i < count; ++i) samples[i] = int16_t(roundHalfAway(clipped(mixed[i]) * 32767.0f));
  } else if (bytes == 2) {
    for (size_t i = 0; i < count; ++i)
      put(out + 2 * i, uint16_t(int16_t(roundHalfAway(clipped(mixed[i]) * 32767.0f))), big);
  } else if (bytes == 3) {
    for (size_t i = 0; i < count; ++i) put24(out + 3 * i, roundHalfAway(double(clipped(mixed[i])) * 8388607.0), big);
  } else {
    // llround and the clamp guard the 32-bit end: 1.0 × 2147483647 is exactly INT32_MAX.
    for (size_t i = 0; i < count; ++i)
      put(out + 4 * i, uint32_t(int32_t(std::clamp<int64_t>(std::llround(double(clipped(mixed[i])) * 2147483647.0),
                                                              INT32_MIN, INT32_MAX))),
          big);
  }
  position_ += int64_t(frames);
  return buffer;
}

std::shared_ptr<AVAssetReader> AVAssetReader::assetReaderWithAsset(std::shared_ptr<AVAsset> asset, std::string* error) {
  if (!asset) {
    if (error) *error = "No asset to read";
    return nullptr;
  }
  return std::shared_ptr<AVAssetReader>(new AVAssetReader(std::move(asset)));
}

void AVAssetReader::addOutput(std::shared_ptr<AVAssetReaderAudioMixOutput> output) {
  // An output that canAddOutput refuses is ignored, and any earlier output stays.
  if (canAddOutput(output.get())) output_ = std::move(output);
}

bool AVAssetReader::startReading() {
  if (status_ != AVAssetReaderStatus::Unknown) return false;
  if (!output_) {
    status_ = AVAssetReaderStatus::Failed;
    error_ = "The reader has no output";
    return false;
  }
  // start writes its message into error_, which error() then answers ahead of the output's own.
  if (!output_->start(error_)) {
    status_ = AVAssetReaderStatus::Failed;
    return false;
  }
  status_ = AVAssetReaderStatus::Reading;
  return true;
}

void AVAssetReader::cancelReading() {
  // Cancelling frees the output's decoders. An output that already completed or failed keeps its
  // status.
  if (output_ && output_->status_ == AVAssetReaderStatus::Reading) {
    output_->status_ = AVAssetReaderStatus::Cancelled;
    output_->states_.clear();
  }
  status_ = AVAssetReaderStatus::Cancelled;
}

AVAssetReaderStatus AVAssetReader::status() const {
  if (status_ == AVAssetReaderStatus::Reading && output_) return output_->status_;
  return status_;
}

std::string AVAssetReader::error() const {
  if (!error_.empty()) return error_;
  return output_ ? output_->error_ : std::string();
}
