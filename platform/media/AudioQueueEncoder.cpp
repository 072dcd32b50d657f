/*
 * Turns interleaved float audio from the input device into the queue's stream format. An optional
 * libswresample stage converts rate and channel count. Then either linear PCM is appended to a
 * byte buffer read from its front, or a libavcodec encoder fed through an audio FIFO yields whole
 * packets into packets_. open sets up the resampler and either the PCM buffer or the codec, and
 * must come before push. flush drains the resampler and the codec at the end of a take, after
 * which the next accept reopens the codec; reset drops everything pending.
 */
#include "platform/media/AudioQueueEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/foundation/NSLog.h"

namespace {

// The libavcodec encoder name, the planar sample format it is fed, and the frame size to fall back
// on when the codec reports none.
struct CodecChoice {
  const char* name;
  AVSampleFormat sampleFormat;
  int frameSize;
};

// Only AAC, ALAC and IMA4 have an encoder; any other format gets a null name, which check() treats
// as unsupported.
CodecChoice codecFor(const AudioStreamBasicDescription& format) {
  switch (format.mFormatID) {
    case kAudioFormatMPEG4AAC: return {"aac", AV_SAMPLE_FMT_FLTP, 1024};
    case kAudioFormatAppleLossless:
      // The 16-bit ALAC flag selects S16P; any other ALAC flags select S32P, which openCodec marks
      // as 24-bit.
      return {"alac",
              format.mFormatFlags == kAppleLosslessFormatFlag_16BitSourceData ? AV_SAMPLE_FMT_S16P
                                                                             : AV_SAMPLE_FMT_S32P,
              4096};
    case kAudioFormatAppleIMA4: return {"adpcm_ima_qt", AV_SAMPLE_FMT_S16P, 64};
    default: return {nullptr, AV_SAMPLE_FMT_NONE, 0};
  }
}

// Writes the bytes of value most or least significant first; e.g. int16_t 0x1234 becomes 12 34 in
// big-endian and 34 12 in little-endian.
template <class T>
void storeInt(uint8_t* out, T value, bool bigEndian) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    size_t shift = bigEndian ? (sizeof(T) - 1 - i) * 8 : i * 8;
    out[i] = static_cast<uint8_t>(bits >> shift);
  }
}

// Stores the low three bytes of value; e.g. -1 (0xFFFFFFFF) becomes FF FF FF in either order.
void store24(uint8_t* out, int32_t value, bool bigEndian) {
  for (int i = 0; i < 3; ++i) {
    int shift = bigEndian ? (2 - i) * 8 : i * 8;
    out[i] = static_cast<uint8_t>(uint32_t(value) >> shift);
  }
}

// Rounds half away from zero, as lround does: v + 0.5 is exact for |v| < 2^31, and the add and
// the truncation vectorize where lround's call does not.
int32_t scaled(float sample, double fullScale) {
  // Out-of-range input is clamped first; e.g. 0.5 at 32767 gives 16383.5, which rounds to 16384,
  // and -0.5 gives -16384.
  const double v = std::clamp(double(sample), -1.0, 1.0) * fullScale;
  return static_cast<int32_t>(v + (v < 0 ? -0.5 : 0.5));
}

// Writes each sample of in[0..samples) as `store(out, sample)` at `bytes` a sample; the format
// is chosen once per piece so that the loop stays branch-free.
template <class Store>
void convertEach(const float* in, size_t samples, uint8_t* out, uint32_t bytes, Store store) {
  for (size_t i = 0; i < samples; ++i) store(out + i * bytes, in[i]);
}

}  // namespace

// Accepts a positive rate with 1 to 8 channels. Linear PCM must be interleaved, signed integer or
// float, packed, and one frame per packet; e.g. stereo 24-bit needs mBytesPerFrame and
// mBytesPerPacket of 6. Anything else passes only if codecFor knows it.
OSStatus AudioQueueEncoder::check(const AudioStreamBasicDescription& f) {
  if (f.mSampleRate <= 0 || f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 8)
    return kAudioFormatUnsupportedDataFormatError;
  if (f.mFormatID == kAudioFormatLinearPCM) {
    if (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) return kAudioFormatUnsupportedDataFormatError;
    bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat;
    uint32_t bits = f.mBitsPerChannel;
    bool sizeOk = isFloat ? (bits == 32 || bits == 64) : (bits == 16 || bits == 24 || bits == 32);
    if (!sizeOk || (!isFloat && !(f.mFormatFlags & kAudioFormatFlagIsSignedInteger)))
      return kAudioFormatUnsupportedDataFormatError;
    if (f.mBytesPerFrame != f.mChannelsPerFrame * bits / 8 || f.mBytesPerPacket != f.mBytesPerFrame ||
        f.mFramesPerPacket != 1)
      return kAudioFormatUnsupportedDataFormatError;
    return noErr;
  }
  if (!codecFor(f).name) return kAudioFormatUnsupportedDataFormatError;
  return noErr;
}

AudioQueueEncoder::~AudioQueueEncoder() {
  closeCodec();
  swr_free(&swr_);
}

OSStatus AudioQueueEncoder::open(double deviceRate, uint32_t deviceChannels) {
  deviceRate_ = deviceRate;
  deviceChannels_ = deviceChannels;
  swr_free(&swr_);
  // Rates within 0.5 Hz and equal channel counts need no resampler; push then passes the device
  // samples straight on.
  bool same = std::fabs(deviceRate - format_.mSampleRate) < 0.5 && deviceChannels == format_.mChannelsPerFrame;
  if (!same) {
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, int(deviceChannels));
    av_channel_layout_default(&outLayout, int(format_.mChannelsPerFrame));
    // Interleaved float on both sides, so only the rate and the channel layout change.
    if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, int(format_.mSampleRate), &inLayout,
                            AV_SAMPLE_FMT_FLT, int(deviceRate), 0, nullptr) < 0) {
      swr_free(&swr_);
      return kAudioFormatUnsupportedDataFormatError;
    }
    // A mono take of a multi-channel input is the channels' mean, so a signal present on every
    // channel keeps its level (the default down-mix would raise it by 3 dB and can clip).
    if (format_.mChannelsPerFrame == 1 && deviceChannels > 1) {
      // Equal weights; e.g. two device channels each count 0.5 in the mono sample.
      std::vector<double> matrix(deviceChannels, 1.0 / double(deviceChannels));
      swr_set_matrix(swr_, matrix.data(), int(deviceChannels));
    }
    if (swr_init(swr_) < 0) {
      NSLog("Audio queue: cannot convert %@ Hz to %@ Hz", deviceRate, format_.mSampleRate);
      swr_free(&swr_);
      return kAudioFormatUnsupportedDataFormatError;
    }
  }
  // Room for one 10 ms device fragment after conversion, with margin for the resampler.
  size_t fragmentOut = size_t(std::ceil(deviceRate / 100.0 * format_.mSampleRate / deviceRate)) + 64;
  converted_.assign(fragmentOut * format_.mChannelsPerFrame, 0.0f);
  if (isPCM()) {
    pcm_.clear();
    // Reserves about 2 s of output bytes, e.g. 44100 × 2 × 4 = 352800 for stereo 16-bit; more
    // audio still grows the vector.
    pcm_.reserve(size_t(format_.mSampleRate * 2) * format_.mBytesPerFrame);
    pcmRead_ = 0;
    return noErr;
  }
  return openCodec();
}

OSStatus AudioQueueEncoder::openCodec() {
  // Frees any previous encoder, FIFO, frame and packet, so openCodec can be called again after a
  // flush or reset.
  closeCodec();
  CodecChoice choice = codecFor(format_);
  const AVCodec* codec = avcodec_find_encoder_by_name(choice.name);
  if (!codec) {
    NSLog("Audio queue: no %@ encoder", choice.name);
    return kAudioQueueErr_CodecNotFound;
  }
  codec_ = avcodec_alloc_context3(codec);
  codec_->sample_fmt = choice.sampleFormat;
  codec_->sample_rate = int(format_.mSampleRate);
  av_channel_layout_default(&codec_->ch_layout, int(format_.mChannelsPerFrame));
  codec_->time_base = AVRational{1, codec_->sample_rate};
  // Makes the encoder put its configuration into extradata, which becomes the magic cookie below.
  codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (format_.mFormatID == kAudioFormatMPEG4AAC) {
    // 64 kbit/s per channel, e.g. 128000 for stereo.
    codec_->bit_rate = 64000 * int64_t(format_.mChannelsPerFrame);
    codec_->profile = FF_PROFILE_AAC_LOW;
  }
  if (format_.mFormatID == kAudioFormatAppleLossless) {
    codec_->frame_size = choice.frameSize;
    if (choice.sampleFormat == AV_SAMPLE_FMT_S32P) codec_->bits_per_raw_sample = 24;
  }
  int err = avcodec_open2(codec_, codec, nullptr);
  if (err < 0) {
    NSLog("Audio queue: cannot open the %@ encoder (%@)", choice.name, err);
    closeCodec();
    return kAudioQueueErr_CodecNotFound;
  }
  // Some encoders leave frame_size at 0; the FIFO and encodeAvailable need a positive value.
  if (codec_->frame_size <= 0) codec_->frame_size = choice.frameSize;
  cookie_.assign(codec_->extradata, codec_->extradata + codec_->extradata_size);
  // Starts with room for four codec frames; av_audio_fifo_write grows the FIFO when more is
  // written.
  fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, int(format_.mChannelsPerFrame), codec_->frame_size * 4);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  draining_ = false;
  return noErr;
}

void AudioQueueEncoder::closeCodec() {
  if (fifo_) av_audio_fifo_free(fifo_);
  fifo_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
}

// PCM: one frame. AAC: 768 bytes per channel. IMA4: one 34-byte block per channel. The remaining
// case, ALAC, is bounded by 4096 frames × 4 bytes × channels plus 64, e.g. 32832 for stereo.
uint32_t AudioQueueEncoder::maximumPacketSize() const {
  uint32_t ch = format_.mChannelsPerFrame;
  switch (format_.mFormatID) {
    case kAudioFormatLinearPCM: return format_.mBytesPerPacket;
    case kAudioFormatMPEG4AAC: return 768 * ch;
    case kAudioFormatAppleIMA4: return 34 * ch;
    default: return 4096 * ch * 4 + 64;
  }
}

void AudioQueueEncoder::push(const float* samples, size_t frames) {
  if (!swr_) {
    accept(samples, frames);
    return;
  }
  // 10 ms at a time, what the conversion buffer holds: a device that delivers larger pieces must
  // not leave the excess queued in the resampler, where it would pile up.
  const size_t slice = std::max<size_t>(1, size_t(deviceRate_ / 100.0));
  uint8_t* out = reinterpret_cast<uint8_t*>(converted_.data());
  const int room = int(converted_.size() / format_.mChannelsPerFrame);
  for (size_t at = 0; at < frames; at += slice) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(samples + at * deviceChannels_);
    int n = swr_convert(swr_, &out, room, &src, int(std::min(slice, frames - at)));
    // A call that yields no frames, or fails, passes nothing on.
    if (n > 0) accept(converted_.data(), size_t(n));
  }
}

void AudioQueueEncoder::accept(const float* in, size_t outFrames) {
  if (isPCM()) {
    convertToPcm(in, outFrames);
    return;
  }
  // Without an open encoder, for example after openCodec failed, the audio is dropped.
  if (!codec_) return;
  // A drained encoder takes no more frames, so audio after a flush starts a fresh encoder with its
  // own cookie.
  if (draining_) openCodec();
  // Planar conversion of interleaved float into the codec's sample format.
  uint32_t ch = format_.mChannelsPerFrame;
  av_frame_unref(frame_);
  frame_->format = codec_->sample_fmt;
  frame_->nb_samples = int(outFrames);
  av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
  // An empty piece, or a frame that cannot be allocated, drops this call's audio.
  if (outFrames == 0 || av_frame_get_buffer(frame_, 0) < 0) return;
  for (uint32_t c = 0; c < ch; ++c) {
    for (size_t i = 0; i < outFrames; ++i) {
      float v = in[i * ch + c];
      switch (codec_->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame_->data[c])[i] = v; break;
        case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame_->data[c])[i] = int16_t(scaled(v, 32767)); break;
        default:  // S32P carrying 24-bit samples in the high bits
          // E.g. 1.0 becomes 8388607 × 256 = 2147483392.
          reinterpret_cast<int32_t*>(frame_->data[c])[i] = scaled(v, 8388607) * 256;
          break;
      }
    }
  }
  // The FIFO collects audio until whole codec frames are available; smaller pieces wait there.
  av_audio_fifo_write(fifo_, reinterpret_cast<void**>(frame_->data), int(outFrames));
  encodeAvailable(false);
}

void AudioQueueEncoder::convertToPcm(const float* in, size_t frames) {
  const bool isFloat = format_.mFormatFlags & kAudioFormatFlagIsFloat;
  const bool big = format_.mFormatFlags & kAudioFormatFlagIsBigEndian;
  const uint32_t bytes = format_.mBitsPerChannel / 8;
  const size_t samples = frames * format_.mChannelsPerFrame;
  // Keep the FIFO compact so that its reserved capacity is reused.
  if (pcmRead_ > 0 && pcmRead_ == pcm_.size()) {
    pcm_.clear();
    pcmRead_ = 0;
  }
  size_t at = pcm_.size();
  // E.g. 480 stereo 16-bit frames add 480 × 2 × 2 = 1920 bytes.
  pcm_.resize(at + samples * bytes);
  uint8_t* out = pcm_.data() + at;
  // The format test runs once per piece, and each branch passes its own store to the loop.
  if (isFloat && bytes == 4)
    convertEach(in, samples, out, bytes, [big](uint8_t* o, float v) { storeInt(o, std::bit_cast<uint32_t>(v), big); });
  else if (isFloat)
    convertEach(in, samples, out, bytes,
                [big](uint8_t* o, float v) { storeInt(o, std::bit_cast<uint64_t>(double(v)), big); });
  else if (bytes == 2)
    convertEach(in, samples, out, bytes, [big](uint8_t* o, float v) { storeInt(o, int16_t(scaled(v, 32767)), big); });
  else if (bytes == 3)
    convertEach(in, samples, out, bytes, [big](uint8_t* o, float v) { store24(o, scaled(v, 8388607), big); });
  else if (big)
    convertEach(in, samples, out, bytes, [](uint8_t* o, float v) { storeInt(o, scaled(v, 2147483647.0), true); });
  else
    convertEach(in, samples, out, bytes, [](uint8_t* o, float v) { storeInt(o, scaled(v, 2147483647.0), false); });
}

// Advances the read offset, capped at the buffer size. It compacts when all bytes are read, or
// when the read part exceeds half the capacity; e.g. with capacity 352800, reading up to 200000 of
// 300000 bytes moves the last 100000 to the front.
void AudioQueueEncoder::consumePcm(size_t bytes) {
  pcmRead_ = std::min(pcm_.size(), pcmRead_ + bytes);
  if (pcmRead_ == pcm_.size()) {
    pcm_.clear();
    pcmRead_ = 0;
  } else if (pcmRead_ > pcm_.capacity() / 2) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + ptrdiff_t(pcmRead_));
    pcmRead_ = 0;
  }
}

void AudioQueueEncoder::encodeAvailable(bool final) {
  const int frameSize = codec_->frame_size;
  // A codec with this capability takes a short last frame as is; for others the last frame is
  // padded to full size.
  const bool smallLast = codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
  for (;;) {
    int available = av_audio_fifo_size(fifo_);
    // Outside a final flush only whole frames are sent; the remainder stays in the FIFO for the
    // next push.
    if (available <= 0 || (available < frameSize && !final)) break;
    int take = std::min(available, frameSize);
    av_frame_unref(frame_);
    frame_->format = codec_->sample_fmt;
    // E.g. frame size 1024 with 300 samples left at the final flush: a codec without the
    // capability gets 1024 samples, the last 724 of them silence.
    frame_->nb_samples = (take < frameSize && !smallLast) ? frameSize : take;
    av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
    frame_->sample_rate = codec_->sample_rate;
    if (av_frame_get_buffer(frame_, 0) < 0) return;
    // Silence is written first so that any padding after the samples read below is zero.
    av_samples_set_silence(frame_->data, 0, frame_->nb_samples, int(format_.mChannelsPerFrame),
                           codec_->sample_fmt);
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
    // A failed send stops here; unread samples stay in the FIFO.
    if (avcodec_send_frame(codec_, frame_) < 0) return;
    receivePackets();
  }
}

void AudioQueueEncoder::receivePackets() {
  while (avcodec_receive_packet(codec_, packet_) == 0) {
    Packet p;
    p.data.assign(packet_->data, packet_->data + packet_->size);
    // A packet without a duration counts as one codec frame.
    p.frames = packet_->duration > 0 ? uint32_t(packet_->duration) : uint32_t(codec_->frame_size);
    packets_.push_back(std::move(p));
    av_packet_unref(packet_);
  }
}

void AudioQueueEncoder::flush() {
  // Only one flush per encoder; audio arriving after it reopens the codec in accept.
  if (draining_) return;
  if (swr_) {
    // The resampler holds the last few milliseconds back for its filter: take them out, then
    // start it afresh (a flushed resampler takes no more input).
    uint8_t* out = reinterpret_cast<uint8_t*>(converted_.data());
    int room = int(converted_.size() / format_.mChannelsPerFrame);
    // Null input asks the resampler for the samples it held back, until it returns none.
    for (int n; (n = swr_convert(swr_, &out, room, nullptr, 0)) > 0;) accept(converted_.data(), size_t(n));
    swr_close(swr_);
    // Re-initialised so that the next take's input is accepted.
    if (swr_init(swr_) < 0) NSLog("Audio queue: cannot restart the converter");
  }
  if (isPCM() || !codec_) return;
  encodeAvailable(true);
  // A null frame starts draining; from then on the encoder takes no frames, hence draining_.
  avcodec_send_frame(codec_, nullptr);
  receivePackets();
  draining_ = true;
}

// Drops pending packets and PCM bytes, restarts the resampler, and reopens the codec to discard
// its buffered samples and the draining state.
void AudioQueueEncoder::reset() {
  if (swr_) {
    swr_close(swr_);
    swr_init(swr_);
  }
  packets_.clear();
  if (isPCM()) {
    pcm_.clear();
    pcmRead_ = 0;
  } else if (codec_) {
    openCodec();
  }
}
