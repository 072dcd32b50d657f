/*
 * Runs the main queue and its timers under one mutex: async() and due timers append to a FIFO
 * deque, and runOne() pops one entry and runs it with the lock released. Timers live in timers_ by
 * id and in order_ sorted by (fireAt, id); transferDueLocked() moves due ones into the queue and
 * reschedules repeating ones. The drivers loop over runOne() and then sleep on wake_, sleep in the
 * waiter, or step the virtual clock, so producers notify both wake_ and any installed waiter.
 */
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <future>

namespace {
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// Floor for a positive repeat interval; schedule() raises 0.00001, for example, to 0.0001.
constexpr double kMinimumInterval = 0.0001;
}  // namespace

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // never destroyed: threads may still post at exit
  return *loop;
}

RunLoop::RunLoop() : mainThread_(std::this_thread::get_id()) {}

double RunLoop::nowLocked() const { return virtual_ ? virtualNow_ : steadySeconds(); }

double RunLoop::now() const {
  std::lock_guard lock(mutex_);
  return nowLocked();
}

void RunLoop::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({0, std::move(task)});
  }
  // The waiter is woken as well because run(waiter) sleeps in waitForEvents, not on wake_.
  wake_.notify_all();
  wakeWaiter();
}

void RunLoop::wakeWaiter() {
  std::lock_guard lock(waiterMutex_);
  if (waiter_) waiter_->wake();
}

void RunLoop::performAndWait(Task task) {
  if (isMainThread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference holds because this frame blocks on finished until set_value has run.
  async([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
}

RunLoop::TimerId RunLoop::schedule(double delay, double interval, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    double fireAt = nowLocked() + (delay > 0 ? delay : 0);
    if (interval > 0 && interval < kMinimumInterval) interval = kMinimumInterval;
    timers_[id] = Timer{fireAt, interval, std::move(task)};
    // The (fireAt, id) key keeps timers with equal times in scheduling order, since ids only grow.
    order_.emplace(std::make_pair(fireAt, id), id);
  }
  wake_.notify_all();
  wakeWaiter();
  return id;
}

void RunLoop::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // A one-shot already moved to the queue has fireAt -1 and no order_ node, so this erase finds
  // nothing; removing it from timers_ is what makes runOne skip its queued firing.
  order_.erase(std::make_pair(it->second.fireAt, id));
  timers_.erase(it);
}

void RunLoop::setTolerance(TimerId id, double seconds) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second.tolerance = seconds > 0 ? seconds : 0;
}

double RunLoop::timerWaitLocked() const {
  if (order_.empty()) return -1;
  // Starts from the earliest timer's latest allowed time, then lets any timer due before that pull
  // the wake earlier: A at 5 with tolerance 2 and B at 6 with tolerance 0 give 7, then 6, and both
  // fire in one wake.
  double wakeAt = order_.begin()->first.first + timers_.at(order_.begin()->second).tolerance;
  for (const auto& [key, id] : order_) {
    if (key.first >= wakeAt) break;  // every later timer's time is past the wake already
    wakeAt = std::min(wakeAt, key.first + timers_.at(id).tolerance);
  }
  return std::max(0.0, wakeAt - nowLocked());
}

void RunLoop::transferDueLocked() {
  double t = nowLocked();
  while (!order_.empty() && order_.begin()->first.first <= t) {
    // A repeating timer's entry is put back with its next time (its order node is reused).
    auto entry = order_.extract(order_.begin());
    TimerId id = entry.mapped();
    Timer& timer = timers_[id];
    // The task is copied, not moved, so a repeating timer keeps its own copy for later firings.
    queue_.push_back({id, timer.task});
    if (timer.interval > 0) {
      double next = timer.fireAt + timer.interval;
      // Example: interval 1, fireAt 10, now 12.5; 11 is already past, so the next time is 13.5 and
      // the firings at 11 and 12 are dropped.
      if (next <= t) next = t + timer.interval;  // skip missed firings
      timer.fireAt = next;
      entry.key() = std::make_pair(next, id);
      order_.insert(std::move(entry));
    } else {
      // One-shot: keep the entry until it runs so cancel() can still stop it.
      timer.fireAt = -1;
    }
  }
}

bool RunLoop::runOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    transferDueLocked();
    for (;;) {
      if (queue_.empty()) return false;
      Queued q = std::move(queue_.front());
      queue_.pop_front();
      // A one-shot leaves timers_ only here, just before it runs.
      if (q.timer != 0) {
        auto it = timers_.find(q.timer);
        if (it == timers_.end()) continue;  // cancelled after it became due
        if (it->second.interval <= 0) timers_.erase(it);
      }
      task = std::move(q.task);
      break;
    }
  }
  // Runs without the lock so the task can post, schedule or cancel on this loop.
  task();
  return true;
}

size_t RunLoop::runUntilIdle() {
  size_t count = 0;
  while (runOne()) ++count;
  return count;
}

void RunLoop::advance(double seconds) {
  double target;
  {
    std::lock_guard lock(mutex_);
    target = virtualNow_ + (seconds > 0 ? seconds : 0);
  }
  for (;;) {
    runUntilIdle();
    {
      std::lock_guard lock(mutex_);
      // Time stops at each timer due by the target instead of jumping to the target, so timers
      // scheduled by one firing still fire in order before it.
      if (!order_.empty() && order_.begin()->first.first <= target) {
        virtualNow_ = std::max(virtualNow_, order_.begin()->first.first);
      } else {
        virtualNow_ = target;
      }
    }
    // Each step wakes virtual-clock sleepers so that those whose deadline has been reached return.
    clockMoved_.notify_all();
    bool reached;
    {
      std::lock_guard lock(mutex_);
      reached = virtualNow_ >= target;
    }
    if (reached) break;
  }
  runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeout) {
  double deadline = steadySeconds() + realTimeout;
  for (;;) {
    runUntilIdle();
    if (done()) return true;
    double remaining = deadline - steadySeconds();
    if (remaining <= 0) return false;
    std::unique_lock lock(mutex_);
    double wait = std::min(remaining, 0.01);
    // On the virtual clock, waiting never makes a timer due, so only the 10 ms poll applies; the
    // poll also lets done() see changes made by other threads.
    if (!virtual_ && !order_.empty()) wait = std::min(wait, timerWaitLocked());
    wake_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return !queue_.empty(); });
  }
}

void RunLoop::run() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
  }
  for (;;) {
    // Stop is checked after every task, so a task that calls stop() ends run before the next one.
    while (runOne()) {
      std::lock_guard lock(mutex_);
      if (stopRequested_) return;
    }
    std::unique_lock lock(mutex_);
    if (stopRequested_) return;
    transferDueLocked();
    if (!queue_.empty()) continue;
    auto ready = [this] { return stopRequested_ || !queue_.empty(); };
    if (order_.empty() || virtual_) {
      wake_.wait(lock, ready);
    } else {
      wake_.wait_for(lock, std::chrono::duration<double>(timerWaitLocked()), ready);
    }
  }
}

void RunLoop::run(RunLoopWaiter& waiter) {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
  }
  {
    std::lock_guard lock(waiterMutex_);
    waiter_ = &waiter;
  }
  for (;;) {
    // This break leaves only the inner loop; the check below then ends run and uninstalls the
    // waiter.
    while (runOne()) {
      std::lock_guard lock(mutex_);
      if (stopRequested_) break;
    }
    double timeout;
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_) break;
      transferDueLocked();
      if (!queue_.empty()) continue;
      timeout = order_.empty() || virtual_ ? -1 : timerWaitLocked();
    }
    // A wake() between the check above and the wait is not lost: the waiter keeps it pending.
    waiter.waitForEvents(timeout);
  }
  std::lock_guard lock(waiterMutex_);
  waiter_ = nullptr;
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  wakeWaiter();
}

void RunLoop::sleepFor(double seconds) {
  if (!virtual_) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
    return;
  }
  std::unique_lock lock(mutex_);
  double until = virtualNow_ + std::max(0.0, seconds);
  // A reset bumps epoch_, releasing sleepers whose deadline belongs to the discarded clock.
  uint64_t epoch = epoch_;
  ++sleepers_;
  clockMoved_.wait(lock, [&] { return virtualNow_ >= until || epoch_ != epoch || !virtual_; });
  --sleepers_;
}

size_t RunLoop::sleepersForTesting() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

void RunLoop::resetForTesting(bool virtualClock) {
  // The dropped tasks are destroyed after the lock is released: what they hold may take other
  // locks or post again when it ends.
  std::deque<Queued> droppedQueue;
  std::map<TimerId, Timer> droppedTimers;
  {
    std::lock_guard lock(mutex_);
    droppedQueue.swap(queue_);
    droppedTimers.swap(timers_);
    order_.clear();
    virtualNow_ = 0;
    ++epoch_;
    stopRequested_ = false;
    virtual_ = virtualClock;
    mainThread_ = std::this_thread::get_id();
  }
  clockMoved_.notify_all();
  wake_.notify_all();
}
