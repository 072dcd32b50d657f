/*
 * Writes startup marks to stderr, each with monotonic and process CPU seconds, when an environment
 * variable enables tracing. One lock guards both the set of names already written, so each name
 * appears once, and the names held back until frameShown() writes first-frame.
 */
#include "platform/foundation/StartupTrace.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct TraceState {
  std::mutex mutex;
  std::set<std::string> written;
  std::vector<const char*> afterFrame;
};

TraceState& traceState() {
  static TraceState s;
  return s;
}

double traceSeconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

void writeMark(const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User plus system CPU time; 1.2 s user and 0.3 s system give cpu=1.5.
  const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr, "startup %s monotonic=%.6f cpu=%.6f\n", name, traceSeconds(now), cpu);
  std::fflush(stderr);
}

// Under the state's lock.
void markLocked(TraceState& s, const char* name) {
  if (s.written.insert(name).second) writeMark(name);
}

}  // namespace

bool StartupTrace::enabled() {
  static const bool on = [] {
    const char* value = std::getenv("MURMELIO_STARTUP_TRACE");
    // Read once; any non-empty value except "0" enables tracing.
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return on;
}

void StartupTrace::mark(const char* name) {
  if (!enabled()) return;
  TraceState& s = traceState();
  std::lock_guard lock(s.mutex);
  markLocked(s, name);
}

void StartupTrace::frameShown() {
  if (!enabled()) return;
  TraceState& s = traceState();
  std::lock_guard lock(s.mutex);
  markLocked(s, "first-frame");
  // Held-back names follow first-frame in the order they were queued; a name written before is
  // skipped.
  for (const char* name : s.afterFrame) markLocked(s, name);
  s.afterFrame.clear();
}

void StartupTrace::markAfterNextFrame(const char* name) {
  if (!enabled()) return;
  TraceState& s = traceState();
  std::lock_guard lock(s.mutex);
  // Only the pointer is kept, so the string must stay alive until the next frameShown().
  s.afterFrame.push_back(name);
}
