#pragma once
// Small audio fixtures the media tests generate themselves: a 16-bit PCM WAV written byte by byte
// (so the decoder under test is not also the writer), and the sample statistics used to check
// what came out of a decoder or a sink.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mediafixtures {

inline void putLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

// A sine of `frequency` Hz at `amplitude` (0..1) on every channel. `declaredSeconds` > 0 writes a
// header that claims that length whatever the data holds (a cut-off file).
inline void writeSineWav(const std::filesystem::path& path, double seconds, int rate = 44100,
                         int channels = 1, double frequency = 440, double amplitude = 0.5,
                         double declaredSeconds = 0) {
  const uint32_t frames = uint32_t(std::lround(seconds * rate));
  const uint32_t declaredFrames = declaredSeconds > 0 ? uint32_t(std::lround(declaredSeconds * rate)) : frames;
  const uint32_t blockAlign = uint32_t(channels) * 2;
  std::string out;
  out += "RIFF";
  putLE(out, 36 + declaredFrames * blockAlign, 4);
  out += "WAVEfmt ";
  putLE(out, 16, 4);
  putLE(out, 1, 2);  // integer PCM
  putLE(out, uint32_t(channels), 2);
  putLE(out, uint32_t(rate), 4);
  putLE(out, uint32_t(rate) * blockAlign, 4);
  putLE(out, blockAlign, 2);
  putLE(out, 16, 2);
  out += "data";
  putLE(out, declaredFrames * blockAlign, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    auto sample = int16_t(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    for (int c = 0; c < channels; ++c) putLE(out, uint16_t(sample), 2);
  }
  std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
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
