#pragma once
// What a window manager does to a window, done directly on an X server for the window tests.
// Kept apart from the test framework's headers, which clash with Xlib's macros.
#include <string>

namespace testsupport {
// Asks the window to close the way a close button does (WM_DELETE_WINDOW).
bool requestWindowClose(const std::string& display, unsigned long window);
// Gives the keyboard focus to the window, or takes it from every window (window 0).
bool setInputFocus(const std::string& display, unsigned long window);
// The window that has the keyboard focus: 0 for none, 1 where it follows the pointer.
unsigned long inputFocus(const std::string& display);
// Hides (unmaps) or shows (maps) the window, as minimising and restoring do.
bool setWindowMapped(const std::string& display, unsigned long window, bool mapped);
}  // namespace testsupport
