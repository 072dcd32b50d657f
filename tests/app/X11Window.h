#pragma once
// What a window manager does to a window, done directly on an X server for the window tests.
// Kept apart from the test framework's headers, which clash with Xlib's macros.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {
// Asks the window to close the way a close button does (WM_DELETE_WINDOW).
bool requestWindowClose(const std::string& display, unsigned long window);
// Gives the keyboard focus to the window, or takes it from every window (window 0); false when the
// server refused (the window is not viewable yet).
bool setInputFocus(const std::string& display, unsigned long window);
// The window that has the keyboard focus: 0 for none, 1 where it follows the pointer.
unsigned long inputFocus(const std::string& display);
// Hides (unmaps) or shows (maps) the window, as minimising and restoring do.
bool setWindowMapped(const std::string& display, unsigned long window, bool mapped);

// What the window shows, as the X server holds it: width × height pixels (0xRRGGBB) row by row.
struct WindowPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
// The window's picture; empty (0 × 0) when it cannot be read.
WindowPixels windowPixels(const std::string& display, unsigned long window);
}  // namespace testsupport
