#pragma once
// What a desktop reads from an application's X11 window: its class (which desktop entry it
// belongs to), its icon in several sizes (task bar, window switcher) and that it is a main window,
// not a dialog of another (no WM_TRANSIENT_FOR). Does nothing where the window is not on X11.
//
// Main thread only.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

class X11WindowHints {
 public:
  // Paints an icon into a square of the given side in pixels.
  using IconDrawer = std::function<void(cairo_t*, double side)>;

  // _NET_WM_ICON's contents for `sides`: per size its width, its height and then its pixels as
  // non-premultiplied ARGB, one a value.
  static std::vector<unsigned long> iconData(const IconDrawer& draw, const std::vector<int>& sides);
  // Sets the class (name and class both `className`) and the icon, and removes any transient-for.
  static void apply(SDL_Window* window, const std::string& className, const std::vector<unsigned long>& icon);
  // Shows the window without taking the keyboard focus: a window that only reports progress leaves
  // the keys where the user types. A window manager is asked not to give it the focus
  // (_NET_WM_USER_TIME 0); without one nothing would. False, having done nothing, where the window is
  // not on X11.
  static bool showWithoutFocus(SDL_Window* window);
};
