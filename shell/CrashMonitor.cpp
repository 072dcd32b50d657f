#include "shell/CrashMonitor.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/NSLog.h"

namespace {
std::atomic<CrashMonitor::Callback> gCallback{nullptr};
void* gAlternateStack = nullptr;  // kept for the process: the handler may run at any time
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
  static const size_t kStackSize = 64 * 1024;
  stack_t stack{};
  if (!gAlternateStack) gAlternateStack = std::malloc(kStackSize);
  stack.ss_sp = gAlternateStack;
  stack.ss_size = kStackSize;
  if (!stack.ss_sp || sigaltstack(&stack, nullptr) != 0) NSLog("No alternate stack for the crash handler");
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
