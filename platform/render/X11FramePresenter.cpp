/*
 * Sends the changed rectangles of a 32-bit frame to an X11 window as plain XPutImage requests.
 * open() checks the window's visual and the server's pixmap format, then keeps the display,
 * window, visual and depth and creates a GC. put() does nothing until open() has made that GC. The
 * destructor frees only the GC, since the display belongs to SDL.
 */
#include "platform/render/X11FramePresenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

X11FramePresenter::~X11FramePresenter() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (gc_) XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
#endif
}

bool X11FramePresenter::open(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return false;
  Display* display = info.info.x11.display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual) return false;
  const Visual* visual = attributes.visual;
  // Depth 24 with these masks puts red in bits 16–23, green in 8–15 and blue in 0–7, which is the
  // x8r8g8b8 word as Cairo stores it.
  if (attributes.depth != 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
      visual->blue_mask != 0xff)
    return false;
  // The image format the server takes for this depth must be 32 bits a pixel, as Cairo's are.
  int count = 0;
  bool fits = false;
  if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == 24) fits = formats[i].bits_per_pixel == 32;
    XFree(formats);
  }
  if (!fits) return false;
  display_ = display;
  window_ = info.info.x11.window;
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  // A value mask of 0 gives the GC its default values.
  gc_ = XCreateGC(display, window_, 0, nullptr);
  return gc_ != nullptr;
#else
  (void)window;
  return false;
#endif
}

void X11FramePresenter::put(const unsigned char* pixels, int stride, int width, int height,
                            const std::vector<SDL_Rect>& rects) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // With no rectangles, nothing is sent and nothing is flushed.
  if (!gc_ || rects.empty()) return;
  Display* display = static_cast<Display*>(display_);
  // The image only describes the frame's pixels; XPutImage copies each rectangle into its request.
  XImage* image = XCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
  if (!image) return;
  image->byte_order = LSBFirst;  // Cairo's pixels are native 32-bit words
  // Each rectangle has the same source and destination point. For example, {x=10, y=4, w=30, h=12}
  // copies the frame's 30×12 pixels at (10,4) to (10,4) in the window.
  for (const SDL_Rect& r : rects)
    XPutImage(display, window_, static_cast<GC>(gc_), image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
              static_cast<unsigned>(r.h));
  image->data = nullptr;  // the frame's, not the image's
  XDestroyImage(image);
  // XFlush sends the buffered requests without waiting for any reply from the server.
  XFlush(display);
#else
  (void)pixels, (void)stride, (void)width, (void)height, (void)rects;
#endif
}
