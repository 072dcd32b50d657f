#pragma once
// Uniform random numbers (the arc4random family). The source is injectable for tests.
#include <cstdint>
#include <functional>

class Random {
 public:
  static uint32_t next();
  // Uniform in [0, upperBound), without modulo bias; 0 when upperBound < 2.
  static uint32_t uniform(uint32_t upperBound);
  // Replaces the source of raw 32-bit values; an empty function restores the system source.
  static void setSourceForTesting(std::function<uint32_t()> source);
};
