#pragma once
// Sends the changed rectangles of a frame to an SDL2 window on X11 as plain image requests from
// the frame's own pixels. SDL's window surface puts its shared-memory image and then waits for the
// X server to answer (a round trip per frame, so that the shared pixels are not changed while the
// server still reads them); the requests sent here carry a copy of their pixels, so a frame costs
// no round trip and no copy into SDL's surface. Meant for small frames (a level meter, a time): a
// whole window is cheaper through shared memory.
//
// Main thread only (the window host's drawing).
#include <vector>

struct SDL_Window;
struct SDL_Rect;

class X11FramePresenter {
 public:
  X11FramePresenter() = default;
  ~X11FramePresenter();
  X11FramePresenter(const X11FramePresenter&) = delete;
  X11FramePresenter& operator=(const X11FramePresenter&) = delete;

  // Prepares for `window`; false (and nothing prepared) when it is not an X11 window or its visual
  // does not take 32-bit x8r8g8b8 pixels as they are (Cairo's RGB24).
  bool open(SDL_Window* window);
  bool isOpen() const { return gc_ != nullptr; }

  // Puts `rects` of the frame `pixels` (x8r8g8b8, `stride` bytes a row, `width` × `height`) at the
  // same places in the window and sends the requests without waiting. The frame may be changed as
  // soon as this returns.
  void put(const unsigned char* pixels, int stride, int width, int height, const std::vector<SDL_Rect>& rects);

 private:
  void* display_ = nullptr;  // Xlib's Display, owned by SDL for as long as the window lives
  unsigned long window_ = 0;
  void* visual_ = nullptr;   // Xlib's Visual of the window
  int depth_ = 0;
  void* gc_ = nullptr;       // Xlib's GC, ours
};
