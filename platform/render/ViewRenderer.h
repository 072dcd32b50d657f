#pragma once
// Draws a window's view tree with Cairo, to the screen or to a PNG.
//
// Main thread only.
#include <cairo.h>

#include <string>

class UIWindow;

class ViewRenderer {
 public:
  // Draws the whole window into `cr`, whose user space is in device pixels (`scale` per point).
  static void renderWindow(cairo_t* cr, UIWindow& window, double scale);
  // Draws the window into a PNG of its size × scale; false (and one log line) when it cannot.
  static bool writeSnapshot(UIWindow& window, const std::string& pngPath, double scale);
  // Whether something on screen changed since the last clearNeedsRedraw.
  static bool needsRedraw();
  static void clearNeedsRedraw();
};
