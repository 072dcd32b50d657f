#pragma once
// An MP3 encoder over LAME: 32-bit float samples in (-1..1), MPEG frames out, constant bit rate.
// The caller owns the output buffer; `kOutputBufferSize` holds the output of any one call for a
// buffer of up to about 110 000 frames (LAME needs 1.25 x frames + 7200 bytes at most).
//
// Threads: open/close on the owner's thread; encode and flush on one thread at a time (the
// capture thread while recording). encode and flush allocate nothing.
#include <cstddef>
#include <cstdint>

struct lame_global_struct;

class LameEncoder {
 public:
  static constexpr size_t kOutputBufferSize = 147456;  // 0x24000

  LameEncoder() = default;
  ~LameEncoder() { close(); }
  LameEncoder(const LameEncoder&) = delete;
  LameEncoder& operator=(const LameEncoder&) = delete;

  // Quality 7; plain stereo for two or more channels (the first two are encoded), mono for one;
  // input and output rate both `sampleRate`. False (logged) when LAME refuses the parameters.
  bool open(int sampleRate, int channels, int kbps = 192);
  bool isOpen() const { return gf_ != nullptr; }
  int channels() const { return channels_; }

  // Encodes `frames` frames (mono: one sample each; stereo: interleaved pairs). Returns the bytes
  // written into `out`, or -1 when LAME reports an error (then nothing is to be written).
  int encode(const float* samples, size_t frames, uint8_t* out, size_t outSize);
  // Encodes what LAME still holds; after it the stream is complete. Bytes written, or -1.
  int flush(uint8_t* out, size_t outSize);
  void close();

 private:
  lame_global_struct* gf_ = nullptr;
  int channels_ = 0;
};
