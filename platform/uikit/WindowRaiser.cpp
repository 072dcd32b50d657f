/*
 * Counts every raise request and passes it to the single installed callback, if there is one.
 * setRaiser replaces the callback, and resetForTesting zeroes only the count.
 */
#include "platform/uikit/WindowRaiser.h"

namespace {
std::function<void()>& installed() {
  static std::function<void()> raiser;
  return raiser;
}
int gRaises = 0;
}  // namespace

void WindowRaiser::raise() {
  // Counted even when no raiser is installed, so tests can see requests made without a window
  // host.
  ++gRaises;
  if (installed()) installed()();
}

void WindowRaiser::setRaiser(std::function<void()> raiser) { installed() = std::move(raiser); }

int WindowRaiser::raiseCount() { return gRaises; }

void WindowRaiser::resetForTesting() { gRaises = 0; }
