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

bool X11Connection::eventsPending() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  return display_ && XPending(static_cast<Display*>(display_)) > 0;
#else
  return false;
#endif
}
