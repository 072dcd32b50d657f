#include "platform/render/X11FocusReturn.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/render/X11WindowOf.h"
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Requests about windows that may be gone meanwhile answer with an error, which Xlib's default
// handler (and SDL's, which calls it) turns into the end of the process: while one lives, errors
// are counted instead.
bool errorSeen = false;
int noteError(Display*, XErrorEvent*) {
  errorSeen = true;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    errorSeen = false;
    previous_ = XSetErrorHandler(noteError);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Whether a request since the trap was set failed (waits for the server's answers).
  bool failed() {
    XSync(display_, False);
    return errorSeen;
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The window that `property` of `window` names, or None.
Window windowProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data)
    found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return found;
}

// A window manager that follows the desktop's conventions names its own window on the root, and
// that window names itself (a stale name left by one that ended does not).
bool windowManagerRuns(Display* display, ErrorTrap& trap) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Window named = windowProperty(display, DefaultRootWindow(display), check);
  if (named == None) return false;
  const Window self = windowProperty(display, named, check);
  return !trap.failed() && self == named;
}

}  // namespace
#endif

void X11FocusReturn::noteBeforeShowing(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const X11WindowOf ours(window);
  if (!ours.display) return;
  Window focus = None;
  int revertTo = RevertToNone;
  XGetInputFocus(ours.display, &focus, &revertTo);
  if (focus == ours.window) return;  // shown again while it has the focus: the earlier note stands
  noted_ = focus;
  revertTo_ = revertTo;
#else
  (void)window;
#endif
}

void X11FocusReturn::giveBack(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  const X11WindowOf ours(window);
  if (!ours.display || noted_ == None) return;
  Window focus = None;
  int revertTo = RevertToNone;
  XGetInputFocus(ours.display, &focus, &revertTo);
  if (focus != ours.window) return;  // someone else has set it since
  ErrorTrap trap(ours.display);
  if (windowManagerRuns(ours.display, trap)) return;
  if (noted_ != PointerRoot) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(ours.display, noted_, &attributes) || trap.failed() ||
        attributes.map_state != IsViewable)
      return;  // gone or hidden meanwhile: the focus goes with ours, as it would have
  }
  // A window that went in between makes an error, which the trap swallows.
  XSetInputFocus(ours.display, noted_, revertTo_, CurrentTime);
#else
  (void)window;
#endif
}
