#pragma once
// Keeps Xlib's copy of the keyboard map current for SDL2 on X11. SDL looks each key press up in
// that copy, and Xlib refreshes it only when told of a change (XRefreshKeyboardMapping), which
// SDL2 does not do. Tools that type a character missing from the layout (xdotool, on-screen
// keyboards) bind it to a spare key just before the press; without the refresh every such press
// looked up the stale map and its text ("é") was lost. The window system's own events are read in
// order with SDL's, so a change handled before SDL reads the press is seen by it.
//
// Main thread only (the window host's event loop).
#include <string>

union SDL_Event;

class X11KeyboardMap {
 public:
  // Asks SDL for the window system's events; false (nothing to do) where the video driver is not X11.
  static bool enable();
  // A window-system event (SDL_SYSWMEVENT): a change of the keyboard map refreshes Xlib's copy.
  static void systemEvent(const SDL_Event& event);
  // The text a key press types, from its window-system event (SDL_SYSWMEVENT) and the keyboard
  // map as it is now: what SDL gives with text input running, for a press it read while text
  // input was off. Empty for other events, and for keys that type nothing or hold Ctrl.
  static std::string typedText(const SDL_Event& event);
};
