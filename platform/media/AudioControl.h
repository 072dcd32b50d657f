#pragma once
// The one owner of the sound server's control work: a long-lived thread ("audio-control") on
// which connecting to the server, probing for it, and opening, starting, cutting and closing
// devices run, one task at a time in the order posted, plus timers (a retry's back-off). The
// window's thread only posts here and hears back on the main queue; it never waits on a task.
//
// A task that waits for the server waits against its press's deadline (an absolute time), so
// tasks queued behind it lose nothing: they all wait on the same server, and each gives up at its
// own deadline. Tasks must not wait for the main thread nor for another task.
//
// Lifetime: the thread starts at the first post (nothing at launch, no idle CPU: it sleeps until
// a task or a timer is due) with an alternate signal stack like every thread of the application.
// shutdown() drops what has not begun, cuts short a wait on the server in progress (see
// stopping()) and joins the thread; the shared instance does so at process exit, before static
// objects go.
//
// Threads: post, postAfter, shutdown and the queries may be called from any thread, post and
// postAfter from a task too.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class AudioControl {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // The process's executor; joined at exit.
  static AudioControl& shared();
  // Whether the shared executor is stopping (the process ends): a wait on the server gives up.
  static bool sharedStopping();

  AudioControl() = default;
  ~AudioControl() { shutdown(); }
  AudioControl(const AudioControl&) = delete;
  AudioControl& operator=(const AudioControl&) = delete;

  // Runs `task` on the control thread after the tasks posted before it. Dropped once stopping.
  void post(Task task);
  // Runs `task` on the control thread once `seconds` have passed (a timer; tasks due at the same
  // time run in the order posted).
  void postAfter(double seconds, Task task);
  // Ends the thread (see the header comment); waits `graceSeconds` at most for a task in
  // progress, and leaves one that takes longer to end with the process. Safe to call again.
  void shutdown(double graceSeconds = 1.0);
  bool stopping() const;
  bool isControlThread() const;
  // Whether the thread has been started (tests: nothing runs before the first post).
  bool started() const;
  // Whether no task will run any more: stopping, and the thread left its loop or never started.
  bool finished() const;

 private:
  // What the thread shares with its owner; the thread keeps it alive, so one left running at
  // shutdown touches nothing that went.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::multimap<Clock::time_point, Task> due;  // under mutex; posts are due at once
    bool stopping = false;                       // under mutex
    bool done = false;                           // under mutex: the thread left its loop
    std::atomic<std::thread::id> threadId{};
  };
  static void run(const std::shared_ptr<State>& state);  // the control thread

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;  // under state_->mutex
};
