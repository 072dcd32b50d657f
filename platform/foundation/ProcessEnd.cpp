#include "platform/foundation/ProcessEnd.h"

#include <mutex>
#include <vector>

namespace {

std::mutex& mutex() {
  static auto& m = *new std::mutex;
  return m;
}

std::vector<std::function<void()>>& handlers() {
  static auto& list = *new std::vector<std::function<void()>>;  // never destroyed: used at the end
  return list;
}

}  // namespace

namespace ProcessEnd {

void beforeExit(std::function<void()> handler) {
  std::lock_guard lock(mutex());
  handlers().push_back(std::move(handler));
}

void runBeforeExit() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(mutex());
    run.swap(handlers());
  }
  for (auto it = run.rbegin(); it != run.rend(); ++it) (*it)();
}

}  // namespace ProcessEnd
