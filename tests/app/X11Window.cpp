#include "tests/app/X11Window.h"

#include <X11/Xlib.h>

#include <functional>

namespace testsupport {
namespace {
bool withDisplay(const std::string& name, const std::function<bool(Display*)>& action) {
  Display* x = XOpenDisplay(name.c_str());
  if (!x) return false;
  bool done = action(x);
  XSync(x, False);
  XCloseDisplay(x);
  return done;
}
}  // namespace

bool requestWindowClose(const std::string& display, unsigned long window) {
  return withDisplay(display, [window](Display* x) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(x, window, False, NoEventMask, &event) != 0;
  });
}

bool setInputFocus(const std::string& display, unsigned long window) {
  return withDisplay(display, [window](Display* x) {
    XSetInputFocus(x, window ? window : None, RevertToNone, CurrentTime);
    return true;
  });
}

unsigned long inputFocus(const std::string& display) {
  Window focus = None;
  withDisplay(display, [&focus](Display* x) {
    int revertTo = RevertToNone;
    XGetInputFocus(x, &focus, &revertTo);
    return true;
  });
  return focus;
}

bool setWindowMapped(const std::string& display, unsigned long window, bool mapped) {
  return withDisplay(display, [window, mapped](Display* x) {
    if (mapped)
      XMapWindow(x, window);
    else
      XUnmapWindow(x, window);
    return true;
  });
}

}  // namespace testsupport
