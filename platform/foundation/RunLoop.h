#pragma once
// The main run loop: one FIFO main queue shared by async dispatch, perform-on-main (waiting or not)
// and delayed performs, plus timers. Everything on screen and every user-started change runs here.
//
// Threads: async(), performAndWait(), schedule() and cancel() may be called from any thread; the
// loop itself (run, runUntilIdle, advance, runUntil) is driven by the main thread only.
//
// Clocks: production uses the steady clock. Tests switch to a virtual clock that only moves through
// advance(); a due timer or delayed perform is appended to the FIFO queue when its time comes, so
// order is fully deterministic. There is one mode: every timer fires in the "common modes".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// Something else the main thread must wait on besides the loop's own work (the window system's
// event queue). run(waiter) hands every idle wait to it; the loop calls wake() from any thread when
// work arrives, and waitForEvents returns early then.
class RunLoopWaiter {
 public:
  virtual ~RunLoopWaiter() = default;
  // Main thread: waits for outside events (and handles them) for at most `timeoutSeconds`;
  // a negative timeout waits until an event or wake().
  virtual void waitForEvents(double timeoutSeconds) = 0;
  // Any thread, without the loop's lock held: ends the current or the next waitForEvents early.
  virtual void wake() = 0;
};

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;

  // The process-wide main loop; the thread that first asks for it is the main thread.
  static RunLoop& main();

  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Appends a task to the main queue.
  void async(Task task);
  // Runs the task on the main thread and returns once it ran. Called on the main thread it runs
  // at once. Must not be called while the main thread waits for the calling thread.
  void performAndWait(Task task);
  // Runs the task once, after `delay` seconds (one-shot) or every `interval` seconds when
  // interval > 0. A repeating timer that falls behind skips the missed firings.
  TimerId schedule(double delay, double interval, Task task);
  // A cancelled timer never fires again, even when its firing is already queued.
  void cancel(TimerId id);
  // Lets the timer fire up to `seconds` after its time (on the real clock), so that the loop can
  // wake once for several timers, or less often for a fast repeating one: a repeating timer that
  // fires late skips the firings it missed. The virtual clock fires every timer on time.
  void setTolerance(TimerId id, double seconds);

  // Seconds on the loop's clock (monotonic; virtual in tests).
  double now() const;

  // --- Driving the loop (main thread) ---
  // Runs until stop() is called; waits without spinning.
  void run();
  // The same, waiting through `waiter` instead, so that both the loop's work and the waiter's
  // events are served by the main thread without polling. The waiter stays installed until run
  // returns.
  void run(RunLoopWaiter& waiter);
  void stop();
  // Runs every task and due timer until nothing is ready; returns the number of tasks run.
  size_t runUntilIdle();
  // Virtual clock: moves time forward, firing every timer in order at its own time.
  void advance(double seconds);
  // Runs the loop until `done` holds or `realTimeout` seconds of real time passed (a watchdog for
  // waits on other threads). Returns whether `done` held.
  bool runUntil(const std::function<bool()>& done, double realTimeout = 10.0);

  // Blocks the calling thread (never the main thread) for `seconds` on the loop's clock; with the
  // virtual clock it wakes when the main thread has advanced time far enough (or on shutdown).
  void sleepFor(double seconds);

  // --- Tests ---
  // Drops every queued task and timer and selects the clock; the calling thread becomes main.
  void resetForTesting(bool virtualClock);
  bool usesVirtualClock() const { return virtual_.load(); }
  // Threads blocked in sleepFor() on the virtual clock: lets a test advance time only once a
  // sleeper has taken its deadline.
  size_t sleepersForTesting() const;

 private:
  RunLoop();
  struct Timer {
    double fireAt;
    double interval;
    Task task;
    double tolerance = 0;
  };
  struct Queued {
    TimerId timer;  // 0 for plain tasks
    Task task;
  };
  double nowLocked() const;
  // Seconds from now until the loop must wake for its timers: the earliest time a timer's
  // tolerance allows; negative when there is no timer.
  double timerWaitLocked() const;
  void transferDueLocked();
  bool runOne();
  void wakeWaiter();

  mutable std::mutex mutex_;
  std::condition_variable wake_;        // main thread: new work or stop
  std::condition_variable clockMoved_;  // sleepers on the virtual clock
  std::deque<Queued> queue_;
  std::map<TimerId, Timer> timers_;
  std::multimap<std::pair<double, TimerId>, TimerId> order_;  // (fireAt, id) -> id
  TimerId nextId_ = 1;
  std::atomic<bool> virtual_{false};
  double virtualNow_ = 0;
  uint64_t epoch_ = 0;  // bumped by resetForTesting to release sleepers
  size_t sleepers_ = 0;  // threads waiting in sleepFor on the virtual clock
  bool stopRequested_ = false;
  // Set only during run(waiter); wake() is called under waiterMutex_ so that run() can clear it
  // knowing that no other thread still calls into a waiter about to be destroyed.
  std::mutex waiterMutex_;
  RunLoopWaiter* waiter_ = nullptr;
  std::thread::id mainThread_;
};

// Shorthands in the shape the application code uses.
inline void dispatch_async_main(RunLoop::Task task) { RunLoop::main().async(std::move(task)); }
inline void dispatch_after_main(double seconds, RunLoop::Task task) {
  RunLoop::main().schedule(seconds, 0, std::move(task));
}
inline void performOnMainThread(RunLoop::Task task, bool waitUntilDone) {
  if (waitUntilDone)
    RunLoop::main().performAndWait(std::move(task));
  else
    RunLoop::main().async(std::move(task));
}
