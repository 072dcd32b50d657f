/*
 * Serves raw 32-bit values under one mutex, from the test source when one is set and otherwise
 * from a once-seeded Mersenne Twister; uniform() draws through next() and rejects draws below a
 * cutoff.
 */
#include "platform/foundation/Random.h"

#include <mutex>
#include <random>

namespace {
std::mutex& mutex() {
  static std::mutex m;
  return m;
}
std::function<uint32_t()>& source() {
  static std::function<uint32_t()> s;
  return s;
}
}  // namespace

uint32_t Random::next() {
  std::lock_guard lock(mutex());
  if (source()) return source()();
  static std::mt19937 engine{std::random_device{}()};
  return static_cast<uint32_t>(engine());
}

uint32_t Random::uniform(uint32_t upperBound) {
  if (upperBound < 2) return 0;
  // 0u - upperBound wraps to 2^32 - upperBound, so min is 2^32 mod upperBound; for 3 it is 1,
  // leaving a count of accepted values divisible by 3.
  uint32_t min = (0u - upperBound) % upperBound;  // values below min would bias the result
  for (;;) {
    uint32_t r = next();
    if (r >= min) return r % upperBound;
  }
}

void Random::setSourceForTesting(std::function<uint32_t()> s) {
  std::lock_guard lock(mutex());
  source() = std::move(s);
}
