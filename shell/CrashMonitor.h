#pragma once
// Runs one callback when the process crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), then lets
// the crash take its course: the default action is restored and the signal raised again.
//
// The handler runs on an alternate stack of the installing thread (so a stack overflow on that
// thread still reaches it; other threads run it on their own stack). The callback must be
// async-signal-safe: it may read atomics and call code that neither allocates nor locks.
class CrashMonitor {
 public:
  using Callback = void (*)();
  // Installs the handler for the five signals; false (logged) when one could not be installed.
  static bool install(Callback callback);
};
