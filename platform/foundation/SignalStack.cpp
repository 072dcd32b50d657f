/*
 * Gives each thread a signal stack of its own: ensureForThisThread() maps memory and installs it
 * with sigaltstack, and a thread_local owner switches it off and unmaps it when the thread exits.
 */
#include "platform/foundation/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {
// Owns the thread's stack: when the thread ends, the stack is switched off before it is unmapped.
struct ThreadStack {
  void* memory = nullptr;
  size_t size = 0;
  ~ThreadStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Disabled before unmapping, so no signal is delivered onto freed memory.
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};
thread_local ThreadStack tStack;
}  // namespace

bool SignalStack::hasStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

bool SignalStack::ensureForThisThread() {
  // A stack installed elsewhere is kept, and tStack stays empty, so it is never unmapped here.
  if (hasStack()) return true;
  const long minimum = sysconf(_SC_SIGSTKSZ);
  // A failed sysconf (-1) counts as 0, leaving kSize.
  const size_t size = std::max(kSize, minimum > 0 ? static_cast<size_t>(minimum) : size_t(0));
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return false;
  }
  tStack.memory = memory;
  tStack.size = size;
  return true;
}
