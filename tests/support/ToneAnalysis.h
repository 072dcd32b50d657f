#pragma once
// Reading back what an audio file holds, for tests that write tones and check where each one ended
// up: the first channel decoded to floats, and a tone's amplitude over a stretch (Goertzel).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/AudioDecoder.h"

namespace testsupport {

struct Decoded {
  bool ok = false;
  double rate = 0;
  uint32_t channels = 0;
  std::vector<float> mono;  // the first channel
  double seconds() const { return rate > 0 ? double(mono.size()) / rate : 0; }
};

inline Decoded decode(const std::string& path) {
  Decoded d;
  AudioDecoder decoder;
  if (!decoder.open(path)) return d;
  d.rate = decoder.sampleRate();
  d.channels = decoder.channels();
  std::vector<float> chunk(4096 * d.channels);
  for (size_t n; (n = decoder.read(chunk.data(), 4096)) > 0;)
    for (size_t i = 0; i < n; ++i) d.mono.push_back(chunk[i * d.channels]);
  d.ok = decoder.status() != AudioDecoder::Status::Error;
  return d;
}

// Amplitude of `frequency` in [from, to) seconds.
inline double levelOf(const Decoded& d, double frequency, double from, double to) {
  size_t a = size_t(from * d.rate), b = std::min(d.mono.size(), size_t(to * d.rate));
  if (a >= b) return 0;
  const double w = 2 * M_PI * frequency / d.rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = a; i < b; ++i) {
    double s = d.mono[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(b - a);
}

// The strongest of `candidates` in [from, to).
inline double toneIn(const Decoded& d, double from, double to, const std::vector<double>& candidates) {
  double best = 0, level = -1;
  for (double f : candidates)
    if (double l = levelOf(d, f, from, to); l > level) level = l, best = f;
  return best;
}

// The longest stretch of `d` (seconds) in which `frequency` is not heard: windows of 40 ms every 10 ms.
inline double longestWithout(const Decoded& d, double frequency) {
  double longest = 0, from = 0;
  bool inGap = false;
  for (double at = 0; at + 0.04 <= d.seconds(); at += 0.01) {
    if (levelOf(d, frequency, at, at + 0.04) > 0.05) {
      inGap = false;
      continue;
    }
    if (!inGap) from = at;
    inGap = true;
    longest = std::max(longest, at + 0.01 - from);
  }
  return longest;
}

// Seconds from the first to the last stretch of 10 ms of the file in which `frequency` sounds
// (0 when it never does); -1 when the file cannot be decoded.
inline double toneSpan(const std::string& path, double frequency) {
  const Decoded d = decode(path);
  if (!d.ok) return -1;
  double first = -1, last = -1;
  for (double at = 0; at + 0.01 <= d.seconds(); at += 0.01) {
    if (levelOf(d, frequency, at, at + 0.01) <= 0.05) continue;
    if (first < 0) first = at;
    last = at + 0.01;
  }
  return first < 0 ? 0 : last - first;
}

}  // namespace testsupport
