/*
 * Keeps two handler lists behind one mutex: beforeExit handlers run when main calls runBeforeExit,
 * and whenEnding handlers run on the first markEnding. The mutex and lists are heap objects that
 * are never freed, so they stay usable while statics are destroyed.
 */
#include "platform/foundation/ProcessEnd.h"

#include <signal.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::mutex& mutex() {
  static auto& m = *new std::mutex;
  return m;
}

using Handlers = std::vector<std::function<void()>>;

Handlers& handlers() {
  static auto& list = *new Handlers;  // never destroyed: used at the end
  return list;
}

Handlers& endingHandlers() {
  static auto& list = *new Handlers;
  return list;
}

std::atomic<bool> gEnding{false};

void runLatestFirst(Handlers& list) {
  Handlers run;
  {
    std::lock_guard lock(mutex());
    // The list is taken out under the lock and run without it, so a handler may register again.
    // What it adds lands in the emptied list and is not run in this pass.
    run.swap(list);
  }
  for (auto it = run.rbegin(); it != run.rend(); ++it) (*it)();
}

}  // namespace

namespace ProcessEnd {

void beforeExit(std::function<void()> handler) {
  std::lock_guard lock(mutex());
  handlers().push_back(std::move(handler));
}

void runBeforeExit() { runLatestFirst(handlers()); }

void whenEnding(std::function<void()> handler) {
  std::lock_guard lock(mutex());
  endingHandlers().push_back(std::move(handler));
}

void markEnding() {
  // exchange lets only the first caller run the handlers.
  if (gEnding.exchange(true)) return;
  runLatestFirst(endingHandlers());
}

bool ending() {
  if (gEnding.load()) return true;
  sigset_t pending;
  sigemptyset(&pending);
  // sigpending reports signals that were sent but not yet taken, which is where they wait while
  // blocked.
  return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}

}  // namespace ProcessEnd
