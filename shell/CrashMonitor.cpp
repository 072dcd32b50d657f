#include "shell/CrashMonitor.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/SignalStack.h"

namespace {
std::atomic<CrashMonitor::Callback> gCallback{nullptr};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onSignal(int signal) {
  // Only the first crash runs the callback; a fault inside it goes straight to the default action.
  if (CrashMonitor::Callback callback = gCallback.exchange(nullptr)) callback();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered when the handler returns (the signal is blocked inside it)
}
}  // namespace

bool CrashMonitor::install(Callback callback) {
  gCallback.store(callback);
  if (!SignalStack::ensureForThisThread()) NSLog("No alternate stack for the crash handler");
  bool ok = true;
  for (int signal : kSignals) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) {
      NSLog("Could not watch signal %@: %@", std::to_string(signal), std::string(strerror(errno)));
      ok = false;
    }
  }
  return ok;
}
