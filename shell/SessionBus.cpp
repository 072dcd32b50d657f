/*
 * Opens a connection to the user's session bus and serves it on one thread of its own. That thread
 * loops: it runs the queued tasks, drains pending sd-bus work, then polls the bus descriptor
 * together with an eventfd used for wake-ups. post appends a task to a deque guarded by the mutex
 * and writes the eventfd so that the poll returns. stop sets quit_, wakes and joins the thread,
 * then closes the bus and drops the queue. When the bus fails, the thread clears running_ itself,
 * so post refuses tasks from then on.
 */
#include "shell/SessionBus.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/PollTimeout.h"
#include "platform/foundation/SignalStack.h"

bool SessionBus::start(const std::function<int(sd_bus* bus)>& setUp) {
  if (running_) return true;
  // Joins a thread that ended on its own after a bus failure: running_ is then false but thread_
  // is still joinable, and a new thread cannot be assigned to it.
  stop();
  int r = sd_bus_open_user(&bus_);
  if (r >= 0 && setUp) r = setUp(bus_);
  if (r >= 0) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) r = -errno;
  }
  if (r < 0) {
    NSLog("Session bus: %@", std::string(std::strerror(-r)));
    // sd_bus_flush_close_unref returns null, so bus_ is left empty for the next start.
    bus_ = sd_bus_flush_close_unref(bus_);
    return false;
  }
  quit_ = false;
  running_ = true;
  // The thread starts with every signal blocked: they belong to the application's own watcher.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { serve(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void SessionBus::stop() {
  quit_ = true;
  if (wake_ >= 0) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  running_ = false;
  bus_ = sd_bus_flush_close_unref(bus_);
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
  std::lock_guard lock(mutex_);
  tasks_.clear();
}

bool SessionBus::post(Task task) {
  if (!running_) return false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  return true;
}

void SessionBus::runTasks() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task(bus_);
  }
}

void SessionBus::serve() {
  SignalStack::ensureForThisThread();
  while (!quit_) {
    runTasks();
    int r;
    // Processes until sd_bus_process reports no more work (0), so the poll below waits only when
    // nothing is pending.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
      NSLog("Session bus lost: %@", std::string(std::strerror(-r)));
      break;
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
    uint64_t usec = UINT64_MAX;
    // sd_bus_get_timeout gives an absolute deadline only when it returns a positive value;
    // otherwise -1 lets poll wait until the bus or the eventfd is ready.
    const int timeout = sd_bus_get_timeout(bus_, &usec) > 0 ? pollTimeoutUntil(usec) : -1;
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents) {
      uint64_t count;
      (void)!read(wake_, &count, sizeof count);
    }
  }
  running_ = false;
  // Tasks that arrive from now on are refused; those already queued see no connection.
  runTasks();
}
