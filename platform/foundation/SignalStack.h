#pragma once
// Alternate signal stacks. A crash handler installed with SA_ONSTACK runs on the crashing thread's
// alternate stack; a thread without one runs it on its own stack, which a stack overflow has used
// up, so the kernel ends the process without running the handler. Every thread the application
// starts calls ensureForThisThread() first.
//
// Threads: any; each call concerns the calling thread only.
#include <cstddef>

class SignalStack {
 public:
  // Bytes of each stack (at least the system's own minimum for signal stacks).
  static constexpr size_t kSize = 256 * 1024;
  // Gives the calling thread an alternate signal stack for the rest of its life (freed when the
  // thread ends). A thread that already has one keeps it. False when none could be made.
  static bool ensureForThisThread();
  // Whether the calling thread has an alternate signal stack.
  static bool hasStack();
};
