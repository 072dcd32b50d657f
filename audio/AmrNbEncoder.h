#pragma once
// An AMR-NB encoder over opencore-amr, producing the frames of the AMR storage format ("#!AMR\n"
// then frames of one header byte and their payload). Every frame is 160 samples (20 ms at
// 8000 Hz, mono, 16-bit) encoded at 4.75 kbit/s (13 bytes) unless another mode is set.
//
// Threads: open/close on the owner's thread; encodeFrame on one thread at a time. encodeFrame
// allocates nothing.
#include <cstddef>
#include <cstdint>

class AmrNbEncoder {
 public:
  static constexpr size_t kFrameSamples = 160;
  static constexpr size_t kMaxFrameBytes = 32;
  static constexpr char kMagic[] = "#!AMR\n";  // 6 bytes without the terminator
  static constexpr size_t kMagicSize = 6;

  AmrNbEncoder() = default;
  ~AmrNbEncoder() { close(); }
  AmrNbEncoder(const AmrNbEncoder&) = delete;
  AmrNbEncoder& operator=(const AmrNbEncoder&) = delete;

  // Discontinuous transmission off. False (logged) when the codec cannot be set up.
  bool open();
  bool isOpen() const { return state_ != nullptr; }
  // Encodes one frame of kFrameSamples samples into `out` (room for kMaxFrameBytes); returns the
  // bytes written (13), or -1 when the encoder is not open or fails.
  int encodeFrame(const int16_t* samples, uint8_t* out);
  void close();
  // The speech mode of the next frames: 0 (4.75 kbit/s) .. 7 (12.2 kbit/s); others are ignored.
  void setMode(int mode) {
    if (mode >= 0 && mode <= 7) mode_ = mode;
  }
  int mode() const { return mode_; }

  // Doubles every sample in place, saturating at the 16-bit limits: a loud sample is clipped to
  // full scale, never folded back (16383 -> 32767, -16384 -> -32768).
  static void doubleGain(int16_t* samples, size_t count);

 private:
  void* state_ = nullptr;
  int mode_ = 0;
};
