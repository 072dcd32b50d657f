#include "platform/render/X11WindowHints.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/render/X11WindowOf.h"
#endif

std::vector<unsigned long> X11WindowHints::iconData(const IconDrawer& draw, const std::vector<int>& sides) {
  // Sized once: growing it pixel by pixel copies the larger sizes over and over.
  std::vector<unsigned long> data;
  size_t total = 0;
  for (int side : sides) total += 2 + size_t(side) * size_t(side);
  data.reserve(total);
  for (int side : sides) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      continue;
    }
    cairo_t* cr = cairo_create(surface);
    draw(cr, side);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    data.push_back(static_cast<unsigned long>(side));
    data.push_back(static_cast<unsigned long>(side));
    const unsigned char* bytes = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < side; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(bytes + y * stride);
      for (int x = 0; x < side; ++x) {
        // Cairo keeps colours multiplied by alpha; the property wants them whole.
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        auto whole = [a](uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
        const uint32_t r = whole((p >> 16) & 0xff), g = whole((p >> 8) & 0xff), b = whole(p & 0xff);
        data.push_back((a << 24) | (r << 16) | (g << 8) | b);
      }
    }
    cairo_surface_destroy(surface);
  }
  return data;
}

void X11WindowHints::apply(SDL_Window* window, const std::string& className, const std::vector<unsigned long>& icon) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const X11WindowOf target(window);
  if (!target.display) return;
  Display* display = target.display;
  const Window w = target.window;
  XClassHint hint;
  std::string name = className;
  hint.res_name = name.data();
  hint.res_class = name.data();
  XSetClassHint(display, w, &hint);
  // Xlib takes format-32 data as longs, whatever their width.
  if (!icon.empty())
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
  XDeleteProperty(display, w, XA_WM_TRANSIENT_FOR);
  XFlush(display);
#else
  (void)window;
  (void)className;
  (void)icon;
#endif
}

bool X11WindowHints::showWithoutFocus(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const X11WindowOf target(window);
  if (!target.display) return false;
  const long never = 0;  // a user time of 0: the window was not opened by the user's last input
  XChangeProperty(target.display, target.window, XInternAtom(target.display, "_NET_WM_USER_TIME", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
  // Mapped here, not through SDL_ShowWindow: where no window manager runs, SDL gives the focus to
  // every window it shows. SDL marks the window shown when the map's notification reaches it.
  XMapRaised(target.display, target.window);
  XFlush(target.display);
  return true;
#else
  (void)window;
  return false;
#endif
}
