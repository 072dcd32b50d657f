/*
 * Gets the Xlib display and its socket from an SDL window and reports whether events are waiting.
 * It skips reading the socket again when no request has been sent since the last read found
 * nothing.
 */
#include "platform/render/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

X11Connection X11Connection::of(SDL_Window* window) {
  X11Connection connection;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    connection.display_ = info.info.x11.display;
    connection.fd_ = ConnectionNumber(info.info.x11.display);
  }
#else
  (void)window;
#endif
  return connection;
}

bool X11Connection::eventsPending() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!display_) return false;
  Display* display = static_cast<Display*>(display_);
  if (XEventsQueued(display, QueuedAlready) > 0) return true;
  // NextRequest is the number the next request will get. If it has not changed since XPending came
  // up empty, nothing was sent since then, so Xlib has had no occasion to read the socket.
  if (readDry_ && NextRequest(display) == dryAtRequest_) return false;
  const bool pending = XPending(display) > 0;
  readDry_ = !pending;
  dryAtRequest_ = NextRequest(display);
  return pending;
#else
  return false;
#endif
}
