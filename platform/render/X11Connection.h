#pragma once
// The X11 display connection under an SDL2 window, for a host that waits on it itself: SDL's own
// wait pumps its events first, which reads the connection several times even when nothing came.
//
// Main thread only (the window host's event loop).
struct SDL_Window;

class X11Connection {
 public:
  // The connection of `window`; not open() where the video driver is not X11.
  static X11Connection of(SDL_Window* window);

  bool open() const { return display_ != nullptr; }
  // The connection's socket, to wait on for readable data.
  int fileDescriptor() const { return fd_; }
  // Sends what is buffered and tells whether events wait to be read: also those that Xlib already
  // read from the socket (while it waited for a reply), which a wait on the socket never sees.
  // Events get there only while Xlib reads the socket, which it does when asked for events (they
  // land in its queue, looked at first) and while it sends requests or waits for replies: so when
  // no request was made since the socket was last read dry, the socket is not read again (a timer
  // that wakes the loop a hundred times a second would read it for nothing each time).
  bool eventsPending();

 private:
  void* display_ = nullptr;  // Xlib's Display, owned by SDL for as long as the window lives
  int fd_ = -1;
  // Whether the socket was read dry when the next request number was `dryAtRequest_`.
  bool readDry_ = false;
  unsigned long dryAtRequest_ = 0;
};
