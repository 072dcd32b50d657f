#pragma once
// Runs one callback when the process crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), then lets
// the crash take its course: the default action is restored and the signal raised again.
//
// The handler runs on the crashing thread's alternate stack (SignalStack), so a stack overflow
// still reaches it: install() gives the installing thread one, and the threads the application
// starts give themselves one. A thread a library starts on its own (the sound server's or the
// codecs' workers) has none: a signal raised there still runs the handler on that thread's own
// stack, and only a stack overflow there ends the process without it. The callback must be
// async-signal-safe: it may read atomics and call code that neither allocates nor locks.
class CrashMonitor {
 public:
  using Callback = void (*)();
  // Installs the handler for the five signals; false (logged) when one could not be installed.
  static bool install(Callback callback);
};
