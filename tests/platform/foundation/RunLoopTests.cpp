/*
 * Tests the shared main RunLoop as a FIFO task queue, a virtual clock and, after
 * resetForTesting(false), a real clock. On the virtual clock, advance() moves now() forward and
 * runs each timer or delayed perform at its own due time, and runUntilIdle() drains queued tasks.
 * Other threads hand work to the main thread, and their virtual sleeps end only when the main
 * thread advances time. On the real clock, run() blocks in a RunLoopWaiter between events until
 * stop().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(MainQueue, RunsAsyncTasksAndDueDelayedPerformsInOneFifoOrder) {
  std::vector<std::string> order;
  auto& loop = RunLoop::main();
  loop.async([&] { order.push_back("a"); });
  dispatch_after_main(0, [&] { order.push_back("delayed0"); });
  loop.async([&] {
    order.push_back("b");
    loop.async([&] { order.push_back("nested"); });
  });
  // The non-waiting perform is queued like an async task, so it runs right after b and ahead of
  // the due delayed perform.
  performOnMainThread([&] { order.push_back("perform"); }, false);
  // runUntilIdle keeps going until the queue is empty, which is why the task queued from inside b
  // still runs.
  loop.runUntilIdle();
  // A due delayed perform joins the back of the queue when the loop first looks; a task queued
  // while running comes after it.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "perform", "delayed0", "nested"}));
}

TEST(MainQueue, DelayedPerformsFireAtTheirVirtualTimeInOrder) {
  std::vector<std::pair<std::string, double>> fired;
  auto& loop = RunLoop::main();
  struct Case { double delay; const char* name; };
  // Registered out of time order, and each closure copies its Case. b and b2 share 0.2, so they
  // must fire in registration order.
  for (Case c : {Case{0.3, "c"}, Case{0.1, "a"}, Case{0.2, "b"}, Case{0.2, "b2"}})
    dispatch_after_main(c.delay, [&, c] { fired.emplace_back(c.name, loop.now()); });
  loop.advance(0.15);
  ASSERT_EQ(fired.size(), 1u);
  // The clock ends at 1.15, yet each perform sees now() equal to its own due time.
  loop.advance(1);
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0], std::make_pair(std::string("a"), 0.1));
  EXPECT_EQ(fired[1].first, "b");
  EXPECT_EQ(fired[2].first, "b2");
  EXPECT_DOUBLE_EQ(fired[2].second, 0.2);
  EXPECT_EQ(fired[3], std::make_pair(std::string("c"), 0.3));
  EXPECT_DOUBLE_EQ(loop.now(), 1.15);
}

TEST(Timers, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
  int ticks = 0;
  auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer& t) {
    if (++ticks == 50) t.invalidate();
  });
  RunLoop::main().advance(0.095);
  // Ticks at 0.01 through 0.09 fall inside 0.095, which gives 9; a tenth tick would need 0.1.
  EXPECT_EQ(ticks, 9);
  RunLoop::main().advance(10);
  EXPECT_EQ(ticks, 50);
  EXPECT_FALSE(timer->isValid());
}

TEST(Timers, OneShotTimerIsKeptAliveByTheLoopAndFiresOnce) {
  int fired = 0;
  // Only a weak reference is kept and the returned shared_ptr dies at once, so an unexpired
  // pointer shows that the loop holds the timer; after the single firing the loop lets it go.
  std::weak_ptr<NSTimer> weak = NSTimer::scheduledTimerWithTimeInterval(1, false, [&](NSTimer&) { ++fired; });
  EXPECT_FALSE(weak.expired());
  RunLoop::main().advance(5);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(weak.expired());
}

TEST(Timers, InvalidatedBeforeItsTimeNeverFires) {
  int fired = 0;
  auto timer = NSTimer::scheduledTimerWithTimeInterval(1, true, [&](NSTimer&) { ++fired; });
  // The tick at 1.0 fires; invalidating at 1.5 stops the tick due at 2.0 and every later one.
  RunLoop::main().advance(1.5);
  timer->invalidate();
  RunLoop::main().advance(5);
  EXPECT_EQ(fired, 1);
}

TEST(Timers, CancelledAfterBecomingDueDoesNotRun) {
  auto& loop = RunLoop::main();
  int fired = 0;
  RunLoop::TimerId id = 0;
  loop.async([&] { loop.cancel(id); });  // queued ahead of the timer's firing
  // The task above captures id by reference, so it cancels this timer although it was queued
  // before the id existed; a due time of 0 makes the timer due at once.
  id = loop.schedule(0, 0, [&] { ++fired; });
  loop.runUntilIdle();
  EXPECT_EQ(fired, 0);
}

TEST(CrossThread, PerformAndWaitFromAnotherThreadRunsOnMainAndBlocksUntilDone) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    // The worker stays inside this call until the main thread runs the block, so the main thread
    // must keep running its loop below.
    performOnMainThread([&] { ranOnMain = NSThread::isMainThread(); }, true);
    returned = true;
  });
  testsupport::runMainUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(CrossThread, PerformAndWaitOnTheMainThreadRunsInline) {
  bool ran = false;
  performOnMainThread([&] { ran = true; }, true);
  EXPECT_TRUE(ran);
}

TEST(CrossThread, SleepingThreadWakesWhenVirtualTimeAdvances) {
  std::atomic<int> wakeups{0};
  NSThread::detachNewThreadWithBlock([&] {
    NSThread::sleepForTimeInterval(0.5);
    wakeups++;
    dispatch_async_main([&] { wakeups++; });
  });
  // Time moves only once the thread took its deadline, else it would sleep from a later now.
  testsupport::runMainUntil([] { return RunLoop::main().sleepersForTesting() == 1; });
  RunLoop::main().advance(0.2);
  // A real pause gives the thread a chance to wake early; it must still be asleep after only 0.2.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(wakeups.load(), 0);
  // By now 0.5 has passed in total, so the thread wakes and counts once. Its dispatched block
  // counts again only when runMainUntil runs the main queue.
  RunLoop::main().advance(0.3);
  testsupport::runMainUntil([&] { return wakeups.load() == 2; });
}

TEST(RealClock, RunReturnsAfterStopAndFiresDueTimers) {
  auto& loop = RunLoop::main();
  loop.resetForTesting(false);
  int fired = 0;
  loop.schedule(0.02, 0, [&] {
    ++fired;
    loop.stop();
  });
  loop.run();
  EXPECT_EQ(fired, 1);
}

// Stands in for a window system's event queue: records each wait and blocks on a condition
// variable until woken or timed out.
class RecordingWaiter : public RunLoopWaiter {
 public:
  // Each timeout is recorded and announced so that awaitUnboundedWait can see it. A negative
  // timeout waits with no limit, and a wake that came before the wait ends it at once.
  void waitForEvents(double timeoutSeconds) override {
    std::unique_lock lock(mutex_);
    timeouts_.push_back(timeoutSeconds);
    changed_.notify_all();
    auto woken = [this] { return pendingWake_; };
    if (timeoutSeconds < 0)
      changed_.wait(lock, woken);
    else
      changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), woken);
    // Consuming the wake means each wake ends at most one wait.
    pendingWake_ = false;
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    pendingWake_ = true;
    ++wakes_;
    changed_.notify_all();
  }
  // Blocks until the loop waits without a time limit.
  void awaitUnboundedWait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !timeouts_.empty() && timeouts_.back() < 0; });
  }
  std::vector<double> timeouts() {
    std::lock_guard lock(mutex_);
    return timeouts_;
  }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<double> timeouts_;
  bool pendingWake_ = false;
  int wakes_ = 0;
};

TEST(RealClock, RunWithAWaiterWaitsWithoutLimitWhenIdleAndIsWokenByWorkFromOtherThreads) {
  auto& loop = RunLoop::main();
  loop.resetForTesting(false);
  RecordingWaiter waiter;
  bool ranPostedTask = false;
  std::thread poster([&] {
    // Posting only after the loop blocks without a limit shows that an async call from this thread
    // wakes the waiter.
    waiter.awaitUnboundedWait();
    loop.async([&] {
      ranPostedTask = true;
      loop.schedule(0.03, 0, [&] { loop.stop(); });
    });
  });
  loop.run(waiter);
  poster.join();
  EXPECT_TRUE(ranPostedTask);
  auto timeouts = waiter.timeouts();
  ASSERT_GE(timeouts.size(), 2u);
  EXPECT_LT(timeouts[0], 0) << "nothing scheduled: the wait must not time out (no polling)";
  // Once the timer is scheduled the wait is bounded by it.
  EXPECT_GT(timeouts[1], 0);
  EXPECT_LE(timeouts[1], 0.03);
  // After run returned the waiter is no longer called.
  int wakes = waiter.wakes();
  // The cross-thread post needed at least one wake; a task posted after run() returned adds none.
  EXPECT_GE(wakes, 1);
  loop.async([] {});
  EXPECT_EQ(waiter.wakes(), wakes);
  loop.resetForTesting(true);
}

// A timer's tolerance lets the wait run past the timer's time up to the earliest time any timer
// allows; a timer without tolerance still bounds it, and the virtual clock fires on time.
TEST(RealClock, AWaitEndsAtTheEarliestTimeTheTimersToleranceAllows) {
  auto& loop = RunLoop::main();
  loop.resetForTesting(false);
  const struct {
    const char* what;
    double tolerantAt, tolerance, strictAt;  // strictAt < 0: no strict timer
    double earliest, latest;                 // the first wait's timeout
  } cases[] = {
      {"alone: the tolerance is waited out", 0.05, 0.6, -1, 0.4, 0.65},
      {"a later timer without tolerance ends the wait first", 0.05, 5, 0.6, 0.4, 0.6},
      {"no tolerance: the timer's own time", 0.05, 0, -1, -1, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWaiter waiter;
    // Traced: a timer at 0.05 with tolerance 0.6 may run until 0.65, so the wait lies between 0.4
    // and 0.65. With tolerance 5, a strict timer at 0.6 caps the wait. With no tolerance the cap
    // is 0.05, and an earliest of -1 sets no lower bound.
    const RunLoop::TimerId tolerant = loop.schedule(c.tolerantAt, 0, [&] { loop.stop(); });
    loop.setTolerance(tolerant, c.tolerance);
    RunLoop::TimerId strict = 0;
    if (c.strictAt >= 0) strict = loop.schedule(c.strictAt, 0, [&] { loop.stop(); });
    loop.run(waiter);
    // Only one timer stopped the loop, so the other is cancelled to keep it out of the next case.
    loop.cancel(tolerant);
    loop.cancel(strict);
    const auto timeouts = waiter.timeouts();
    ASSERT_FALSE(timeouts.empty());
    EXPECT_GE(timeouts[0], c.earliest);
    EXPECT_LE(timeouts[0], c.latest);
  }
  loop.resetForTesting(true);
}

}  // namespace
