#pragma once
// What an X server shows of one SDL window, seen through a connection of the test's own: the
// frames it was sent, counted by the server's DAMAGE extension, and the pixels it holds. Kept apart
// from the test framework's headers, which clash with Xlib's macros.
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace testsupport {

class WindowFrames {
 public:
  // Watches `window` (an SDL window on X11) from a second connection to its server.
  explicit WindowFrames(SDL_Window* window);
  ~WindowFrames();
  WindowFrames(const WindowFrames&) = delete;
  WindowFrames& operator=(const WindowFrames&) = delete;

  // Empty when watching works, else why not.
  const std::string& error() const { return error_; }
  // Whether the window's picture changed since the last call: once the server has handled all the
  // window's connection sent, any damage it reported. Called after each frame the host may draw,
  // it counts frames.
  bool changed();
  // The pixels (0xRRGGBB) of one row of the window from `x`, `width` long, as the server holds them.
  std::vector<uint32_t> row(int x, int y, int width);

 private:
  void* ownDisplay_ = nullptr;     // Xlib's Display of our connection
  void* windowDisplay_ = nullptr;  // the window's connection (SDL's)
  unsigned long window_ = 0;
  unsigned long damage_ = 0;
  int damageEvent_ = 0;
  std::string error_;
};

}  // namespace testsupport
