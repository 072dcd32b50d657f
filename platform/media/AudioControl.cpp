#include "platform/media/AudioControl.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/SignalStack.h"

namespace {

std::atomic<bool> gSharedStopping{false};

}  // namespace

namespace {

AudioControl* gShared = nullptr;  // lives for the process

}  // namespace

AudioControl& AudioControl::shared() {
  // Its thread is joined by the exit handler, which runs before the static objects made earlier
  // than it go. A forked child has no control thread: it starts one of its own at its first post
  // (the parent's is left as it was, unused).
  static std::once_flag once;
  std::call_once(once, [] {
    gShared = new AudioControl();
    pthread_atfork(nullptr, nullptr, [] { gShared = new AudioControl(); });
    std::atexit([] {
      gSharedStopping = true;
      gShared->shutdown(0.5);  // the process ends within a second of being asked
    });
  });
  return *gShared;
}

bool AudioControl::sharedStopping() { return gSharedStopping; }

void AudioControl::post(Task task) { postAfter(0, std::move(task)); }

void AudioControl::postAfter(double seconds, Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    const auto at = seconds <= 0 ? Clock::time_point::min()
                                 : Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(seconds));
    state_->due.emplace(at, std::move(task));  // equal keys keep their order
    if (!thread_.joinable()) {
      // Born with the asynchronous signals blocked: termination signals are the program's to
      // watch, and one delivered here (the thread may start before the program blocks them) would
      // end the process unhandled. The faults a crash handler catches stay open.
      sigset_t all, previous;
      sigfillset(&all);
      for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, fault);
      pthread_sigmask(SIG_BLOCK, &all, &previous);
      thread_ = std::thread([state = state_] {
        SignalStack::ensureForThisThread();
        pthread_setname_np(pthread_self(), "audio-control");
        run(state);
      });
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      state_->threadId = thread_.get_id();
    }
  }
  state_->wake.notify_one();
}

void AudioControl::run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (!state->stopping) {
    if (state->due.empty()) {
      state->wake.wait(lock);
      continue;
    }
    const auto at = state->due.begin()->first;
    if (at > Clock::now()) {
      state->wake.wait_until(lock, at);
      continue;
    }
    Task task = std::move(state->due.begin()->second);
    state->due.erase(state->due.begin());
    lock.unlock();
    task();
    task = nullptr;  // what it captured goes on this thread, not under the lock
    lock.lock();
  }
  auto dropped = std::move(state->due);
  state->done = true;
  state->finished.notify_all();
  lock.unlock();
  dropped.clear();  // not under the lock: what they captured may post
}

void AudioControl::shutdown(double graceSeconds) {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  if (!thread_.joinable()) return;
  if (isControlThread()) return;  // a task asked: the loop ends after it
  state_->wake.notify_all();
  const bool ended = state_->finished.wait_for(lock, std::chrono::duration<double>(graceSeconds),
                                               [this] { return state_->done; });
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (ended) {
    thread.join();
  } else {
    // A task holds the thread past the grace (a wait that could not be cut short): it ends with
    // the process rather than hold the exit, and touches only its own state.
    NSLog("Audio control: a task was still running at exit");
    thread.detach();
  }
}

bool AudioControl::stopping() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopping;
}

bool AudioControl::isControlThread() const {
  const std::thread::id id = state_->threadId;
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

bool AudioControl::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->threadId.load() != std::thread::id{};
}

bool AudioControl::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopping && (state_->done || state_->threadId.load() == std::thread::id{});
}
