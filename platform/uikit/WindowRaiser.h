#pragma once
// Brings the application's window to the front, restored when it was minimised: a search result
// or a notification was activated, or another instance handed over a request. The window host
// installs how; without a window nothing moves. Requests are counted (tests).
//
// Main thread only.
#include <functional>

class WindowRaiser {
 public:
  static void raise();
  static void setRaiser(std::function<void()> raiser);
  static int raiseCount();
  static void resetForTesting();
};
