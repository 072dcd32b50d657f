#pragma once
// Shows the application's window on the desktop through SDL2 and feeds it input.
//
// The window is laid out in points; the pixels per point (HiDPI scale) come from the display. The
// idiom is fixed when the window opens — 768 points wide or more is the tablet idiom with two
// columns, narrower the phone idiom — and resizing afterwards changes only the horizontal size
// class (the split view collapses or expands). Window focus gained or lost makes the application
// active or inactive, minimising or hiding it sends it to the background, and closing it
// terminates the application and stops the main loop. Without a window manager the keyboard focus
// goes back, when the window closes, to the window that had it before (X11FocusReturn).
//
// The host waits for the window system and the main loop together (it is the loop's waiter), so an
// idle window takes no CPU; it redraws only when the drawing layer reports a change, after input
// reached the views, or when the window system asks (exposure, resizing). Input, the window
// system and scroll glides are drawn at once; changes that only timers, animations and queued
// work made (a level meter, a running time, a progress bar, each following a timer that may tick
// a hundred times a second) are drawn at most kMaxTimedFramesPerSecond times a second, the wait
// ending when the next such frame is due. A small frame on X11 goes to the server without
// a round trip (X11FramePresenter). On X11 it waits on the
// display connection itself and asks SDL for events only when the connection or a wake-up has
// something: a timer that fires every 10 ms (playing, recording) then costs one wait, not SDL's
// event pump with its reads of the connection.
//
// Threads: everything runs on the main thread except wake(), which any thread may call.
#include <SDL.h>
#include <cairo.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/X11FocusReturn.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UITraitCollection.h"

class UIWindow;
class InputMapper;
class X11Connection;
class X11FramePresenter;

class WindowHost : public RunLoopWaiter {
 public:
  // Widths of at least this many points are the tablet idiom and the regular size class.
  static constexpr CGFloat kTabletWidth = 768;
  static constexpr CGSize kDefaultSize{1180, 820};
  static constexpr CGSize kPhoneSize{390, 844};
  static constexpr CGSize kMinimumSize{320, 480};
  // Room a window manager's frame (title bar, borders) takes around the window.
  static constexpr CGSize kFrameAllowance{16, 48};
  // Points one wheel notch scrolls.
  static constexpr CGFloat kWheelStep = 40;
  // The caret of the field being edited is shown this long, then hidden as long; an edit or a move
  // of the caret shows it again at once.
  static constexpr double kCaretBlink = 0.5;
  // At most this many frames a second that neither input nor a scroll glide asked for.
  static constexpr double kMaxTimedFramesPerSecond = 30;

  WindowHost(std::string title, CGSize size);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Whether the environment names a display server (DISPLAY or WAYLAND_DISPLAY).
  static bool displayAvailable();
  // Puts text on the desktop's clipboard (the window must be open).
  static void writeClipboard(const std::string& text);
  // Describes the device for a window of `size` points at `scale` pixels per point, before the
  // application builds its screens: the idiom (fixed from then on), the screen, the traits.
  static void describeDevice(CGSize size, CGFloat scale);
  // The window now measures `size` points: it is laid out for that size and, when the width
  // crossed kTabletWidth, the horizontal size class changes for its controllers. The idiom stays.
  static void resizeWindow(UIWindow& window, CGSize size);

  // The first size of a window that asks for `wanted` on a work area of `workArea` points: as
  // wanted where it fits with its frame, else as large as fits (never below kMinimumSize). The
  // idiom follows from the fitted width.
  static CGSize fittedSize(CGSize wanted, CGSize workArea);
  // Opens the window and describes the device; false with the reason in `error`.
  bool open(std::string* error);
  // Set before open(): the window shows without taking the keyboard focus from the window that
  // has it (a window manager is asked not to give it; the window is mapped without SDL, which gives
  // the focus to every window it shows where no window manager runs).
  void setShowsWithoutFocus(bool without) { showsWithoutFocus_ = without; }
  // Shows `window` (the application's key window), sized to the host window.
  void setWindow(std::shared_ptr<UIWindow> window);
  // Runs the main loop until it is stopped (closing the window stops it).
  void run();
  // Terminates the application (it hears of it once, however many reasons arrive) and stops the
  // main loop.
  void terminate();

  CGFloat scale() const { return scale_; }
  CGSize windowSize() const { return size_; }
  // Window-system coordinates (what pointer events and tools such as xdotool use) of a point.
  CGPoint windowUnitsForPoint(CGPoint point) const { return {point.x * unitsPerPoint_, point.y * unitsPerPoint_}; }
  // Frames drawn so far, and the area (in points) the last one drew.
  unsigned long redrawCount() const { return redraws_; }
  // The SDL window (null until open), for tests that look at it from the window system's side.
  SDL_Window* sdlWindow() const { return sdlWindow_; }
  CGRect lastDrawnArea() const { return lastDrawnArea_; }

  // RunLoopWaiter
  void waitForEvents(double timeoutSeconds) override;
  void wake() override;

 private:
  void handle(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void handleKey(const SDL_KeyboardEvent& event);
  void updateGeometry();
  void updateTextInput();
  void handleReadAheadWithText();
  void blinkCaret(double& timeoutSeconds);
  bool waitOnConnection(double timeoutSeconds);
  // Draws what changed, unless only timed changes wait and the next timed frame is not due yet:
  // then `timeoutSeconds` is shortened to end the wait when it is.
  void redrawIfNeeded(double& timeoutSeconds);
  // Sends the drawn device-pixel rectangles to the window.
  void present(const std::vector<SDL_Rect>& rects);
  void close();
  CGPoint pointerPoint(int x, int y) const { return {x / unitsPerPoint_, y / unitsPerPoint_}; }

  std::string title_;
  CGSize size_;
  SDL_Window* sdlWindow_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  // On X11 frames go to the window's own surface, only the rectangles that changed; elsewhere
  // through the renderer's texture.
  SDL_Surface* windowSurface_ = nullptr;
  SDL_Surface* frame_ = nullptr;  // the Cairo surface's pixels, as SDL sees them
  cairo_surface_t* surface_ = nullptr;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  CGFloat scale_ = 1;          // pixels per point
  CGFloat unitsPerPoint_ = 1;  // window-system units per point (above 1 on a scaled X11 desktop)
  bool videoStarted_ = false;
  bool dirty_ = true;
  bool terminated_ = false;
  bool showsWithoutFocus_ = false;
  unsigned long redraws_ = 0;
  CGRect lastDrawnArea_;
  double lastFrameTime_ = -1;  // the main loop's clock when the last frame was shown
  // Small frames on X11, made at the first one; tried once.
  std::unique_ptr<X11FramePresenter> presenter_;
  bool presenterTried_ = false;
  // Where the keyboard focus goes back to when the window closes without a window manager.
  X11FocusReturn focusReturn_;
  Uint32 wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  // wake() on the main thread itself (work posted while a frame was drawn): the next wait only
  // looks for events, it does not block.
  bool wokenOnMainThread_ = false;
  // On X11: the display connection and an eventfd that wake() writes, waited on together by
  // waitOnConnection.
  std::unique_ptr<X11Connection> connection_;
  int wakeFd_ = -1;
  std::shared_ptr<UIWindow> window_;
  std::unique_ptr<InputMapper> input_;
  const void* textInputField_ = nullptr;  // the field the input method was placed at; only compared
  const void* blinkField_ = nullptr;      // the field whose caret blinks; only compared
  std::string blinkText_;
  NSInteger blinkLocation_ = 0;
  double blinkStart_ = 0;  // steady-clock seconds when the caret was last shown anew
};
