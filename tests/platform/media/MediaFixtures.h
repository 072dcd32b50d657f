#pragma once
// Small audio fixtures the media tests generate themselves: a sine WAV, and the sample statistics
// used to check what came out of a decoder or a sink.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace mediafixtures {

// A sine of `frequency` Hz at `amplitude` (0..1) on every channel. `declaredSeconds` > 0 writes a
// header that claims that length whatever the data holds (a cut-off file).
inline void writeSineWav(const std::filesystem::path& path, double seconds, int rate = 44100,
                         int channels = 1, double frequency = 440, double amplitude = 0.5,
                         double declaredSeconds = 0) {
  const uint32_t frames = uint32_t(std::lround(seconds * rate));
  std::vector<int16_t> samples;
  samples.reserve(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    auto sample = int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    for (int c = 0; c < channels; ++c) samples.push_back(sample);
  }
  const uint32_t declared = declaredSeconds > 0 ? uint32_t(std::lround(declaredSeconds * rate)) : 0;
  testsupport::writeFile(path, testsupport::pcmWav(uint32_t(rate), uint16_t(channels), samples, declared));
}

inline float peakOf(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

inline double rmsOf(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return std::sqrt(sum / double(samples.size()));
}

}  // namespace mediafixtures
