#pragma once
// Gives the keyboard focus back to the window that had it when ours goes, on an X server without a
// window manager. There SDL sets the focus to a window itself each time it is shown (nothing else
// would), to be reverted to no window: when the window is destroyed the focus goes nowhere, and
// keys typed into the window that had it before are lost until something sets the focus again. A
// window manager hands the focus on by itself, so with one running nothing is done. Does nothing
// where the window is not on X11.
//
// Main thread only (the window host's).
struct SDL_Window;

class X11FocusReturn {
 public:
  // Notes which window has the keyboard focus, unless it is `window` itself: called just before
  // `window` is shown, which may take the focus.
  void noteBeforeShowing(SDL_Window* window);
  // When `window` has the focus and no window manager runs, gives it to the noted window if that
  // is still shown (or back to the pointer's window, where the focus followed the pointer):
  // called just before `window` is destroyed.
  void giveBack(SDL_Window* window);

 private:
  unsigned long noted_ = 0;  // the X window (None when nothing was noted)
  int revertTo_ = 0;         // how the noted focus reverted, as XGetInputFocus said
};
