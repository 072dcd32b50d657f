#include "platform/render/X11KeyboardMap.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon.h>
#endif

bool X11KeyboardMap::enable() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return false;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
#else
  return false;
#endif
}

void X11KeyboardMap::systemEvent(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  XEvent x = event.syswm.msg->msg.x11.event;
  if (x.type == MappingNotify) XRefreshKeyboardMapping(&x.xmapping);
#else
  (void)event;
#endif
}

std::string X11KeyboardMap::typedText(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return {};
  XEvent x = event.syswm.msg->msg.x11.event;
  if (x.type != KeyPress || (x.xkey.state & ControlMask)) return {};
  // Xlib picks the symbol for the key's modifiers and group; xkbcommon spells any symbol in UTF-8
  // (Xlib's own lookup stops at Latin-1).
  char latin[8];
  KeySym symbol = NoSymbol;
  XLookupString(&x.xkey, latin, sizeof latin, &symbol, nullptr);
  char text[8];
  const int written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(symbol), text, sizeof text);
  if (written <= 1) return {};  // no character (the count includes the ending NUL)
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x20 || first == 0x7f) return {};  // Return, Tab, Escape, Delete: keys, not text
  return text;
#else
  (void)event;
  return {};
#endif
}
