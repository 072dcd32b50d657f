#pragma once
// What the in-process benchmarks measure with: the process's CPU time (user and system), the
// median of repetitions and the machine's load beside the figures.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

inline double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The middle value; of an even count, the upper of the two middle ones.
inline double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}
