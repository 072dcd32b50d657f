#pragma once
// The X11 display and window under an SDL window, for the few requests SDL does not make itself
// (focus, window-manager hints). Empty where the window is not on X11. Include only where
// SDL_VIDEO_DRIVER_X11 is defined.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

struct X11WindowOf {
  Display* display = nullptr;  // null where the window is not on X11
  Window window = 0;

  explicit X11WindowOf(SDL_Window* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display)
      return;
    display = info.info.x11.display;
    window = info.info.x11.window;
  }
};
