#pragma once
// A speech-like input for voice-activated takes: bursts of "words" (a 440 Hz tone at half scale)
// with short gaps between the words and long silences between the bursts, and the stretches of a
// decoded take in which the tone sounds. Each gap between words straddles a multiple of half a
// second of the signal: there an input queue that hands a buffer over every 0.5 s of audio ends
// a buffer, so a take that judged a buffer by its last moment would judge it quiet.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/WavHeader.h"

namespace testsupport {

struct Stretch {
  double from = 0, to = 0;  // seconds
  double length() const { return to - from; }
};

struct SpeechBursts {
  std::vector<Stretch> bursts;  // first word's start to last word's end
  std::vector<Stretch> words;   // where the tone sounds
  double amplitude = 0.5;
  double frequency = 440;

  // The bursts [from, to), split into words by gaps of 150 ms around every half second (each
  // burst is then its first word's start to its last word's end).
  explicit SpeechBursts(const std::vector<Stretch>& spans) {
    constexpr double kGapBefore = 0.06, kGapAfter = 0.09;
    for (const Stretch& b : spans) {
      const size_t first = words.size();
      double at = b.from;
      for (double edge = std::ceil((b.from + kGapBefore) / 0.5) * 0.5; at < b.to; edge += 0.5) {
        const double end = std::min(b.to, edge - kGapBefore);
        if (end > at) words.push_back({at, end});
        at = std::max(at, edge + kGapAfter);
      }
      if (words.size() > first) bursts.push_back({words[first].from, words.back().to});
    }
  }

  // The tone's amplitude from each moment on, for a scripted virtual input.
  std::vector<std::pair<double, double>> levels() const {
    std::vector<std::pair<double, double>> out{{0, 0}};
    for (const Stretch& w : words) {
      out.push_back({w.from, amplitude});
      out.push_back({w.to, 0});
    }
    return out;
  }

  // The signal as a 48 kHz mono 16-bit WAV of `seconds`.
  void writeWav(const std::string& path, double seconds) const {
    constexpr uint32_t rate = 48000;
    const size_t frames = size_t(seconds * rate);
    std::string s = wavheader::header(rate, 1, 16, 1, uint32_t(frames * 2));
    size_t word = 0;
    for (size_t n = 0; n < frames; ++n) {
      const double t = double(n) / rate;
      while (word < words.size() && words[word].to <= t) ++word;
      const bool sounds = word < words.size() && words[word].from <= t;
      const double v = sounds ? amplitude * std::sin(2 * M_PI * frequency * t) : 0.0;
      const auto sample = int16_t(std::lround(v * 32767));
      s.push_back(char(uint16_t(sample) & 0xff));
      s.push_back(char(uint16_t(sample) >> 8));
    }
    writeFile(path, s);
  }
};

// The stretches of `d` in which it sounds (10 ms windows whose RMS passes 0.05), silences shorter
// than `bridge` seconds joined.
inline std::vector<Stretch> soundingStretches(const Decoded& d, double bridge) {
  std::vector<Stretch> out;
  const size_t window = size_t(d.rate * 0.01);
  if (window == 0) return out;
  for (size_t at = 0; at + window <= d.mono.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += double(d.mono[i]) * d.mono[i];
    if (std::sqrt(sum / double(window)) <= 0.05) continue;
    const double from = double(at) / d.rate, to = double(at + window) / d.rate;
    if (!out.empty() && from - out.back().to < bridge) out.back().to = to;
    else out.push_back({from, to});
  }
  return out;
}

}  // namespace testsupport
