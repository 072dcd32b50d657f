#pragma once
// Threads started for one task (library load, waits, edit jobs, conversions). They are detached:
// the task must report back through the main queue and keep alive whatever it touches.
#include <functional>

class NSThread {
 public:
  static void detachNewThreadWithBlock(std::function<void()> block);
  // Sleeps on the main loop's clock (virtual in tests, so waits follow RunLoop::advance).
  static void sleepForTimeInterval(double seconds);
  static bool isMainThread();
};
