#pragma once
// The poll() timeout until an absolute CLOCK_MONOTONIC deadline in microseconds, as event loops
// (sd-bus among them) report their next wake-up: -1 for none (UINT64_MAX), 0 once it has passed,
// otherwise the milliseconds left rounded up, at most `capMs`.
#include <time.h>

#include <algorithm>
#include <cstdint>

inline int pollTimeoutUntil(uint64_t deadlineUs, int capMs = 60000) {
  if (deadlineUs == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
  if (deadlineUs <= nowUs) return 0;
  return int(std::min<uint64_t>((deadlineUs - nowUs + 999) / 1000, uint64_t(capMs)));
}
