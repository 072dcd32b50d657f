#include "tests/screens/WindowFrames.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace testsupport {

WindowFrames::WindowFrames(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    error_ = "not an X11 window";
    return;
  }
  windowDisplay_ = info.info.x11.display;
  window_ = info.info.x11.window;
  Display* own = XOpenDisplay(DisplayString(info.info.x11.display));
  if (!own) {
    error_ = "no second connection to the X server";
    return;
  }
  ownDisplay_ = own;
  int errorBase = 0;
  if (!XDamageQueryExtension(own, &damageEvent_, &errorBase)) {
    error_ = "the X server has no DAMAGE extension";
    return;
  }
  // One event each time the window's damage goes from none to some; changed() takes it away again.
  damage_ = XDamageCreate(own, window_, XDamageReportNonEmpty);
  XSync(own, False);
}

WindowFrames::~WindowFrames() {
  Display* own = static_cast<Display*>(ownDisplay_);
  if (!own) return;
  if (damage_) XDamageDestroy(own, damage_);
  XCloseDisplay(own);
}

bool WindowFrames::changed() {
  Display* own = static_cast<Display*>(ownDisplay_);
  if (!own || !damage_) return false;
  // The server has handled the window's requests once it answered on that connection, and has
  // sent us what they damaged once it answered on ours.
  XSync(static_cast<Display*>(windowDisplay_), False);
  XSync(own, False);
  bool damaged = false;
  while (XPending(own) > 0) {
    XEvent event;
    XNextEvent(own, &event);
    if (event.type == damageEvent_ + XDamageNotify) damaged = true;
  }
  if (damaged) {
    XDamageSubtract(own, damage_, None, None);
    XSync(own, False);
  }
  return damaged;
}

std::vector<uint32_t> WindowFrames::row(int x, int y, int width) {
  std::vector<uint32_t> pixels;
  Display* own = static_cast<Display*>(ownDisplay_);
  if (!own || width <= 0) return pixels;
  XSync(static_cast<Display*>(windowDisplay_), False);
  XImage* image = XGetImage(own, window_, x, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int i = 0; i < width; ++i) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, i, 0) & 0xffffff));
  XDestroyImage(image);
  return pixels;
}

}  // namespace testsupport
