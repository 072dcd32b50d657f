#pragma once
// Keeps the screensaver away while anything in the application needs the screen on: every holder
// calls acquire once and release once. The first holder inhibits the desktop's screensaver (see
// ScreenSaverInhibitor), the last release lifts it, so that one holder ending (an edit job) never
// ends another's inhibition (the Wi-Fi transfer screen).
//
// Main thread only.
#include <string>

class ScreenSaverHold {
 public:
  // `reason` is what the desktop is told when this call is the first holder.
  static void acquire(const std::string& reason);
  // A release without a matching acquire is logged and ignored.
  static void release();
  static int holders();
  // True while the desktop's screensaver service confirmed the inhibition.
  static bool isInhibiting();
};
