#pragma once
// Kept apart from the test framework's headers, which clash with Xlib's macros.
#include <string>

namespace testsupport {
// Asks an X11 window to close the way a window manager's close button does (WM_DELETE_WINDOW).
bool requestWindowClose(const std::string& display, unsigned long window);
}  // namespace testsupport
