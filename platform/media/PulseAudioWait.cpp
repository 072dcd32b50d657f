#include "platform/media/PulseAudioWait.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>

#include "platform/media/AudioControl.h"

namespace pulsewait {

namespace {

std::atomic<bool> gStalled{false};

// Loop thread: the answer to the question noteStalled left outstanding.
void onProbe(pa_context* context, const pa_server_info* info, void*) {
  if (!info && pa_context_errno(context) == PA_ERR_TIMEOUT && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    // libpulse gave up waiting for it: ask again
    if (pa_operation* op = pa_context_get_server_info(context, onProbe, nullptr)) pa_operation_unref(op);
    return;
  }
  gStalled = false;  // it answered, or the connection broke (a new one then learns at once)
}

}  // namespace

bool serverStalled() { return gStalled; }

void noteStalled(pa_context* context) {
  gStalled = true;
  if (pa_operation* op = pa_context_get_server_info(context, onProbe, nullptr)) pa_operation_unref(op);
  else gStalled = false;  // the connection is gone already
}

Deadline deadlineIn(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

namespace {

// Waits as waitOnLoop does, until `deadline` at most.
bool waitUntil(pa_threaded_mainloop* loop, Deadline deadline, const std::function<bool()>& done) {
  struct Alarm {
    pa_threaded_mainloop* loop;
    bool rang = false;
  } alarm{loop};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  const auto left = std::max(Deadline::duration::zero(), deadline - std::chrono::steady_clock::now());
  timeval at{};
  pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  pa_time_event* timer = api->time_new(
      api, &at,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* a) {
        auto* alarm = static_cast<Alarm*>(a);
        alarm->rang = true;
        pa_threaded_mainloop_signal(alarm->loop, 0);
      },
      &alarm);
  if (!timer) return done();
  bool met = done();
  while (!met && !alarm.rang) {
    pa_threaded_mainloop_wait(loop);
    met = done();
  }
  api->time_free(timer);
  return met;
}

// A wait longer than this looks, between slices, whether the process ends (its control thread is
// then joined, and a wait on a server that does not answer would hold the exit).
constexpr auto kSlice = std::chrono::milliseconds(100);

}  // namespace

bool waitOnLoop(pa_threaded_mainloop* loop, Deadline deadline, const std::function<bool()>& done) {
  if (deadline == kNoDeadline) {
    while (!done()) pa_threaded_mainloop_wait(loop);
    return true;
  }
  for (;;) {
    const Deadline slice = std::min(deadline, std::chrono::steady_clock::now() + kSlice);
    if (waitUntil(loop, slice, done)) return true;
    if (slice >= deadline || AudioControl::sharedStopping()) return false;
  }
}

Answer awaitOperations(pa_threaded_mainloop* loop, Deadline deadline, std::initializer_list<pa_operation*> operations) {
  bool all = true;
  for (pa_operation* operation : operations) {
    if (!operation) {
      all = false;
      continue;
    }
    pa_operation_set_state_callback(
        operation,
        [](pa_operation*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); }, loop);
  }
  const bool answered = waitOnLoop(loop, deadline, [&] {
    return std::none_of(operations.begin(), operations.end(), [](pa_operation* operation) {
      return operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING;
    });
  });
  for (pa_operation* operation : operations) {
    if (!operation) continue;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    else all = all && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
  }
  if (!answered) return Answer::Late;
  return all ? Answer::Done : Answer::Failed;
}

}  // namespace pulsewait
