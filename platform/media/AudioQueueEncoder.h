#pragma once
// Internal to the input audio queue: turns captured device fragments (interleaved float at the
// hardware rate and channel count) into the queue's stream description. The rate and channel
// count are converted with libswresample; linear PCM is written by hand; AAC-LC, Apple Lossless
// and IMA4 are encoded with libavcodec into whole packets.
//
// Threads: used by one thread at a time under the queue's lock (the device's delivery thread, or
// the owner's thread in Stop and Reset). The PCM path allocates nothing once opened (its byte FIFO
// is reserved for two seconds and only grows when the owner leaves the queue without buffers).
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/media/CoreAudioTypes.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

class AudioQueueEncoder {
 public:
  struct Packet {
    std::vector<uint8_t> data;
    uint32_t frames = 0;
  };

  // Whether the description is one the input queue can produce (noErr) or the error to return.
  static OSStatus check(const AudioStreamBasicDescription& format);

  explicit AudioQueueEncoder(const AudioStreamBasicDescription& format) : format_(format) {}
  ~AudioQueueEncoder();
  AudioQueueEncoder(const AudioQueueEncoder&) = delete;
  AudioQueueEncoder& operator=(const AudioQueueEncoder&) = delete;

  // Sets up conversion from the device format; the codec is opened here too, so the magic cookie
  // is known before the first sample. Returns noErr or kAudioQueueErr_CodecNotFound.
  OSStatus open(double deviceRate, uint32_t deviceChannels);
  bool isPCM() const { return format_.mFormatID == kAudioFormatLinearPCM; }
  // Variable-size packets that need packet descriptions.
  bool hasPacketDescriptions() const { return !isPCM() && format_.mBytesPerPacket == 0; }

  void push(const float* samples, size_t frames);
  // Converts and encodes what is still held (the resampler's delay, the last partial frame padded
  // or short) and drains the codec. After a flush the next push starts a fresh stream.
  void flush();
  // Drops everything held and starts a fresh stream.
  void reset();

  std::vector<uint8_t> magicCookie() const { return cookie_; }
  uint32_t maximumPacketSize() const;

  // PCM output: whole frames of bytes.
  size_t pcmBytesAvailable() const { return pcm_.size() - pcmRead_; }
  const uint8_t* pcmBytes() const { return pcm_.data() + pcmRead_; }
  void consumePcm(size_t bytes);
  // Codec output.
  std::deque<Packet>& packets() { return packets_; }

 private:
  // Takes frames already in the queue's rate and channel count.
  void accept(const float* samples, size_t frames);
  void convertToPcm(const float* samples, size_t frames);
  void encodeAvailable(bool final);
  void receivePackets();
  OSStatus openCodec();
  void closeCodec();

  AudioStreamBasicDescription format_;
  double deviceRate_ = 0;
  uint32_t deviceChannels_ = 0;
  SwrContext* swr_ = nullptr;
  std::vector<float> converted_;  // PCM: resampled interleaved float
  std::vector<uint8_t> pcm_;
  size_t pcmRead_ = 0;
  AVCodecContext* codec_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> cookie_;
  std::deque<Packet> packets_;
  bool draining_ = false;
};
