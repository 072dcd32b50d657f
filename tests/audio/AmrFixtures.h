#pragma once
// AMR files for the tests: frames encoded by the project's own encoder (AmrNbEncoder) in a chosen
// mode, and hand-made comfort-noise (SID) and no-data frames, which the encoder does not emit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "tests/support/TestSupport.h"

namespace amrfixtures {

// One speech frame header byte: frame type in bits 3..6, the quality bit set.
inline uint8_t header(int frameType) { return uint8_t(((frameType & 15) << 3) | 4); }

// A file under construction: the magic, then appended frames.
class AmrBuilder {
 public:
  AmrBuilder() : bytes_(AmrNbEncoder::kMagic, AmrNbEncoder::kMagicSize) { encoder_.open(); }

  // `frames` frames of a sine of `frequency` Hz (0: silence) at `amplitude` of full scale.
  AmrBuilder& speech(int mode, size_t frames, double frequency = 440, double amplitude = 0.5) {
    encoder_.setMode(mode);
    int16_t samples[AmrNbEncoder::kFrameSamples];
    uint8_t out[AmrNbEncoder::kMaxFrameBytes];
    for (size_t f = 0; f < frames; ++f) {
      for (size_t i = 0; i < AmrNbEncoder::kFrameSamples; ++i, ++sample_)
        samples[i] = int16_t(amplitude * 32767 * std::sin(2 * M_PI * frequency * double(sample_) / 8000.0));
      int n = encoder_.encodeFrame(samples, out);
      if (n > 0) bytes_.append(reinterpret_cast<char*>(out), size_t(n));
    }
    return *this;
  }
  // `frames` frames of `sample(n)` (-1..1; n counts the file's samples from its start at 8 kHz).
  template <class Signal>
  AmrBuilder& signal(int mode, size_t frames, Signal sample) {
    encoder_.setMode(mode);
    int16_t samples[AmrNbEncoder::kFrameSamples];
    uint8_t out[AmrNbEncoder::kMaxFrameBytes];
    for (size_t f = 0; f < frames; ++f) {
      for (size_t i = 0; i < AmrNbEncoder::kFrameSamples; ++i, ++sample_)
        samples[i] = int16_t(std::lround(32767 * std::clamp(sample(sample_), -1.0, 1.0)));
      int n = encoder_.encodeFrame(samples, out);
      if (n > 0) bytes_.append(reinterpret_cast<char*>(out), size_t(n));
    }
    return *this;
  }
  // Comfort-noise frames: a type-8 header and a 5-byte payload.
  AmrBuilder& sid(size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
      bytes_.push_back(char(header(8)));
      bytes_.append("\x12\x34\x56\x78\x10", 5);
    }
    return *this;
  }
  // No-data frames: a type-15 header alone.
  AmrBuilder& noData(size_t frames) {
    bytes_.append(frames, char(header(15)));
    return *this;
  }
  AmrBuilder& raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }
  std::string write(const std::filesystem::path& path) const {
    testsupport::writeFile(path, bytes_);
    return path.string();
  }

 private:
  std::string bytes_;
  AmrNbEncoder encoder_;
  uint64_t sample_ = 0;
};

}  // namespace amrfixtures
