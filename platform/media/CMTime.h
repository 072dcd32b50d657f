#pragma once
// Rational media times and time ranges, as the compositions, readers and writers take them.
// A time is value / timescale seconds; an invalid time (timescale 0) stands for "no time".
#include <cmath>
#include <cstdint>

struct CMTime {
  int64_t value = 0;
  int32_t timescale = 0;
  bool isValid() const { return timescale > 0; }
};

struct CMTimeRange {
  CMTime start;
  CMTime duration;
};

inline constexpr CMTime kCMTimeZero{0, 1};
inline constexpr CMTime kCMTimeInvalid{0, 0};

inline CMTime CMTimeMake(int64_t value, int32_t timescale) { return CMTime{value, timescale}; }

// value = seconds x timescale, truncated toward zero; NaN or infinite seconds give an invalid time.
inline CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale) {
  if (!std::isfinite(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
  return CMTime{static_cast<int64_t>(seconds * double(preferredTimescale)), preferredTimescale};
}

// NaN for an invalid time.
inline double CMTimeGetSeconds(CMTime time) {
  return time.isValid() ? double(time.value) / double(time.timescale) : NAN;
}

inline CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) { return CMTimeRange{start, duration}; }
