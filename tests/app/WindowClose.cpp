/*
 * Sends an X11 window the WM_DELETE_WINDOW client message that a window manager's close button
 * sends, over a connection of its own opened and closed within the one call.
 */
#include "tests/app/WindowClose.h"

#include <X11/Xlib.h>

namespace testsupport {

bool requestWindowClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  // Waits until the server has handled the send before the connection closes.
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

}  // namespace testsupport
