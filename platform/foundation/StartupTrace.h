#pragma once
// Marks of the start-up, for measuring it from outside the process. With MURMELIO_STARTUP_TRACE set
// (to anything but empty or 0), each mark is one line on stderr:
//   startup NAME monotonic=SECONDS cpu=SECONDS
// monotonic is CLOCK_MONOTONIC (the same clock in every process of the machine, so the starter can
// subtract its own time of exec), cpu the user and system time this process used so far. Each name
// is written once. Without the variable nothing is written and a mark costs one flag test.
//
// Threads: any; marks are written whole.
class StartupTrace {
 public:
  static bool enabled();
  // Writes the mark `name` (a string literal) unless it was written before.
  static void mark(const char* name);
  // The window system has a new frame: marks "first-frame" the first time, then every mark asked
  // for with markAfterNextFrame.
  static void frameShown();
  // Marks `name` once the next frame has reached the window (what a screen set up now looks like
  // is what the user sees then).
  static void markAfterNextFrame(const char* name);
};
