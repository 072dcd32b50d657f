#pragma once
// What the in-process benchmarks measure with: the process's CPU time (user and system) and the
// median of repetitions.
#include <time.h>

#include <algorithm>
#include <vector>

inline double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The middle value; of an even count, the upper of the two middle ones.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
