/*
 * Keeps one process-wide hooks object behind a mutex; current hands out a shared pointer, so a
 * caller keeps its hooks even when setCurrent replaces them.
 */
#include "library/LibraryHooks.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::shared_ptr<LibraryHooks>& slot() {
  static std::shared_ptr<LibraryHooks> hooks = std::make_shared<LibraryHooks>();
  return hooks;
}
}  // namespace

std::shared_ptr<LibraryHooks> LibraryHooks::current() {
  std::lock_guard lock(gMutex);
  return slot();
}

void LibraryHooks::setCurrent(std::shared_ptr<LibraryHooks> hooks) {
  std::lock_guard lock(gMutex);
  slot() = hooks ? std::move(hooks) : std::make_shared<LibraryHooks>();
}
