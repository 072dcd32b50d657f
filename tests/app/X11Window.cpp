/*
 * Acts on an X server directly, as a window manager would, for the window tests: it closes,
 * focuses, hides or shows a window, reads the focus and captures a window's pixels. Each call goes
 * through withDisplay, which opens its own connection to the named display, runs one action, waits
 * with XSync until the server has handled every request, and closes the connection. The calls
 * share no state except the focus-refusal flag.
 */
#include "tests/app/X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace testsupport {
namespace {
// Returns false without running `action` when the display cannot be opened, and otherwise returns
// the action's result.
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

namespace {
// Set while setInputFocus's request is answered: a window that is not viewable yet (a window manager
// still reparenting it) answers BadMatch, which Xlib's default handler would end the process for.
bool gFocusRefused = false;
int noteFocusError(Display*, XErrorEvent*) {
  gFocusRefused = true;
  return 0;
}
}  // namespace

bool setInputFocus(const std::string& display, unsigned long window) {
  return withDisplay(display, [window](Display* x) {
    gFocusRefused = false;
    // This first sync clears earlier requests, so only XSetInputFocus's error can set the flag.
    // The second sync waits for its answer before the previous handler is restored.
    XSync(x, False);
    auto previous = XSetErrorHandler(noteFocusError);
    XSetInputFocus(x, window ? window : None, RevertToNone, CurrentTime);
    XSync(x, False);
    XSetErrorHandler(previous);
    return !gFocusRefused;
  });
}

// If the display cannot be opened, `focus` stays None and 0 is returned.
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

WindowPixels windowPixels(const std::string& display, unsigned long window) {
  WindowPixels picture;
  withDisplay(display, [&picture, window](Display* x) {
    XWindowAttributes attributes{};
    // A window that cannot be read or has no area leaves the picture at 0 × 0.
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) return false;
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    picture.width = attributes.width;
    picture.height = attributes.height;
    // Pixels are stored row by row, at index y × width + x as WindowPixels::at reads them. The
    // mask keeps the low 24 bits.
    picture.pixels.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (int row = 0; row < picture.height; ++row)
      for (int column = 0; column < picture.width; ++column)
        picture.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row) & 0xffffff));
    XDestroyImage(image);
    return true;
  });
  return picture;
}

}  // namespace testsupport
