#include "platform/render/WindowHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/StartupTrace.h"
#include "platform/render/InputMapper.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/StandardLooks.h"
#include "platform/render/ViewRenderer.h"
#include "platform/render/X11Connection.h"
#include "platform/render/X11FramePresenter.h"
#include "platform/render/X11KeyboardMap.h"
#include "platform/render/X11WindowHints.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/WindowRaiser.h"

namespace {
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

UIUserInterfaceSizeClass sizeClassForWidth(CGFloat width) {
  return width >= WindowHost::kTabletWidth ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
}

// An X11 desktop scaled through GDK_SCALE: SDL2 measures X11 windows in pixels, so the host
// scales by itself there.
CGFloat x11ScaleFactor() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return 1;
  const char* value = std::getenv("GDK_SCALE");
  int scale = value ? std::atoi(value) : 1;
  return scale >= 1 && scale <= 4 ? scale : 1;
}

constexpr const char* kWindowClass = "murmelio";

// The desktop shows the application's own icon for its window (task bar, switcher).
void showIcon(SDL_Window* window) {
  X11WindowHints::apply(window, kWindowClass,
                        X11WindowHints::iconData([](cairo_t* cr, double side) { InterfaceImages::drawLogo(cr, {side, side}); },
                                                 {16, 24, 32, 48, 64, 128, 256}));
}
}  // namespace

CGSize WindowHost::fittedSize(CGSize wanted, CGSize workArea) {
  const CGFloat width = std::max<CGFloat>(kMinimumSize.width, workArea.width - kFrameAllowance.width);
  const CGFloat height = std::max<CGFloat>(kMinimumSize.height, workArea.height - kFrameAllowance.height);
  return {std::floor(std::min(wanted.width, width)), std::floor(std::min(wanted.height, height))};
}

WindowHost::WindowHost(std::string title, CGSize size) : title_(std::move(title)), size_(size) {}

WindowHost::~WindowHost() { close(); }

bool WindowHost::displayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

void WindowHost::describeDevice(CGSize size, CGFloat scale) {
  UIDevice::currentDevice().setUserInterfaceIdiom(size.width >= kTabletWidth ? UIUserInterfaceIdiom::Pad
                                                                             : UIUserInterfaceIdiom::Phone);
  // A desktop has no earpiece to hold the device against.
  UIDevice::currentDevice().setHasProximitySensor(false);
  UIScreen::mainScreen().setBounds({{0, 0}, size});
  UIScreen::mainScreen().setScale(scale);
  UITraitCollection& traits = UITraitCollection::current();
  traits.horizontalSizeClass = sizeClassForWidth(size.width);
  traits.verticalSizeClass = UIUserInterfaceSizeClass::Regular;
  traits.displayScale = scale;
}

void WindowHost::resizeWindow(UIWindow& window, CGSize size) {
  UIScreen::mainScreen().setBounds({{0, 0}, size});
  window.setFrame({{0, 0}, size});
  window.setNeedsLayout();
  UITraitCollection previous = UITraitCollection::current();
  UIUserInterfaceSizeClass sizeClass = sizeClassForWidth(size.width);
  if (previous.horizontalSizeClass != sizeClass) {
    UITraitCollection::current().horizontalSizeClass = sizeClass;
    if (auto root = window.rootViewController()) root->rootTraitCollectionDidChange(previous);
  }
  window.layoutIfNeeded();
}

bool WindowHost::open(std::string* error) {
  // Only the display servers the environment names; never a console or dummy output instead.
  if (!std::getenv("SDL_VIDEODRIVER")) {
    auto named = [](const char* variable) {
      const char* value = std::getenv(variable);
      return value && *value;
    };
    std::string drivers;
    if (named("DISPLAY")) drivers = "x11";
    if (named("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // Termination signals belong to the application's own watcher, not to SDL.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that focuses the window also acts, as in the desktop's other applications.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A desktop application's window must not stop the screen saver.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (error) {
      std::string named;
      for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value)
          named += std::string(named.empty() ? "" : " or ") + variable + "=" + value;
      *error = "no display server answers at " + (named.empty() ? std::string("any display") : named) + " (" +
               SDL_GetError() + ")";
    }
    return false;
  }
  videoStarted_ = true;
  wakeEvent_ = SDL_RegisterEvents(1);
  CGFloat x11Scale = x11ScaleFactor();
  // The first size fits the desktop's work area (the screen less its panels; the whole screen
  // where the desktop names none), frame included, and the window is centred in it.
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) == 0 && area.w > 0 && area.h > 0) {
    size_ = fittedSize(size_, {area.w / x11Scale, area.h / x11Scale});
    const int width = static_cast<int>(std::lround(size_.width * x11Scale));
    const int height = static_cast<int>(std::lround(size_.height * x11Scale));
    x = area.x + (area.w - width) / 2;
    y = area.y + std::max(0, (area.h - height - static_cast<int>(kFrameAllowance.height * x11Scale)) / 2);
  }
  sdlWindow_ = SDL_CreateWindow(title_.c_str(), x, y, static_cast<int>(std::lround(size_.width * x11Scale)),
                                static_cast<int>(std::lround(size_.height * x11Scale)),
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  // The desktop shows the application's own class for it, as a main window; its icon follows
  // the first frame (drawing its sizes takes longer than anything else the launch screen needs).
  if (sdlWindow_) X11WindowHints::apply(sdlWindow_, kWindowClass, {});
  // Frames are drawn by Cairo on the CPU, so the renderer only copies them to the window. On X11
  // the software renderer does that through shared memory without starting OpenGL (which on a
  // machine without a GPU is a JIT-compiled software rasteriser); elsewhere (Wayland, where the
  // scale comes from the compositor) the default renderer, falling back to software.
  // On X11 the frames go straight to the window's surface (shared memory), so that a frame that
  // changed a slider sends only the slider's pixels to the X server.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool x11 = driver && std::strcmp(driver, "x11") == 0;
  if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (sdlWindow_ && x11) windowSurface_ = SDL_GetWindowSurface(sdlWindow_);
  if (sdlWindow_ && !windowSurface_) renderer_ = SDL_CreateRenderer(sdlWindow_, -1, x11 ? SDL_RENDERER_SOFTWARE : 0);
  if (sdlWindow_ && !windowSurface_ && !renderer_) renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
  if (!sdlWindow_ || (!windowSurface_ && !renderer_)) {
    if (error) *error = SDL_GetError();
    close();
    return false;
  }
  if (x11) {
    X11Connection connection = X11Connection::of(sdlWindow_);
    if (connection.open()) {
      wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (wakeFd_ >= 0) connection_ = std::make_unique<X11Connection>(connection);
    }
  }
  SDL_SetWindowMinimumSize(sdlWindow_, static_cast<int>(kMinimumSize.width * x11Scale),
                           static_cast<int>(kMinimumSize.height * x11Scale));
  // Text input runs only while a text field is edited (SDL starts with it on).
  SDL_StopTextInput();
  X11KeyboardMap::enable();
  updateGeometry();
  describeDevice(size_, scale_);
  // A desktop's keyboard is not on the screen: editing text covers nothing of the window.
  if (!SDL_HasScreenKeyboardSupport()) UIKeyboard::setHeight(0);
  // A search result or a notification brings this window to the front.
  WindowRaiser::setRaiser([this] {
    if (!sdlWindow_) return;
    focusReturn_.noteBeforeShowing(sdlWindow_);
    SDL_ShowWindow(sdlWindow_);
    SDL_RestoreWindow(sdlWindow_);
    SDL_RaiseWindow(sdlWindow_);
  });
  return true;
}

void WindowHost::setWindow(std::shared_ptr<UIWindow> window) {
  window_ = std::move(window);
  input_.reset();
  if (!window_) return;
  window_->setFrame({{0, 0}, size_});
  input_ = std::make_unique<InputMapper>(window_);
  input_->setClipboard(
      [] {
        std::string text;
        if (char* clip = SDL_GetClipboardText()) {
          text = clip;
          SDL_free(clip);
        }
        return text;
      },
      [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
  dirty_ = true;
  if (!sdlWindow_) return;
  focusReturn_.noteBeforeShowing(sdlWindow_);
  if (!showsWithoutFocus_ || !X11WindowHints::showWithoutFocus(sdlWindow_)) SDL_ShowWindow(sdlWindow_);
}

void WindowHost::run() { RunLoop::main().run(*this); }

void WindowHost::terminate() {
  ProcessEnd::markEnding();  // what answers other processes stops before the application hears
  if (!terminated_) UIApplication::shared().terminate();
  terminated_ = true;
  RunLoop::main().stop();
}

void WindowHost::close() {
  if (sdlWindow_) WindowRaiser::setRaiser(nullptr);
  window_.reset();
  input_.reset();
  presenter_.reset();  // before the window and the connection it puts to
  presenterTried_ = false;
  if (frame_) SDL_FreeSurface(frame_);
  frame_ = nullptr;
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  windowSurface_ = nullptr;  // the window's own
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (sdlWindow_) {
    focusReturn_.giveBack(sdlWindow_);
    SDL_DestroyWindow(sdlWindow_);
  }
  sdlWindow_ = nullptr;
  connection_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  if (videoStarted_) SDL_Quit();
  videoStarted_ = false;
}

// Reads the window's size in points and pixels and rebuilds the drawing buffers when they changed.
void WindowHost::updateGeometry() {
  int units_w = 0, units_h = 0, px_w = 0, px_h = 0;
  SDL_GetWindowSize(sdlWindow_, &units_w, &units_h);
  if (renderer_) {
    SDL_GetRendererOutputSize(renderer_, &px_w, &px_h);
  } else {
    // A resized window has a new surface.
    SDL_Surface* target = SDL_GetWindowSurface(sdlWindow_);
    if (target != windowSurface_) dirty_ = true;
    windowSurface_ = target;
    if (target) {
      px_w = target->w;
      px_h = target->h;
    }
  }
  if (units_w <= 0 || units_h <= 0 || px_w <= 0 || px_h <= 0) return;
  unitsPerPoint_ = x11ScaleFactor();
  size_ = {units_w / unitsPerPoint_, units_h / unitsPerPoint_};
  scale_ = px_w / size_.width;
  if (px_w == pixelWidth_ && px_h == pixelHeight_ && surface_) return;
  pixelWidth_ = px_w;
  pixelHeight_ = px_h;
  if (frame_) SDL_FreeSurface(frame_);
  frame_ = nullptr;
  if (surface_) cairo_surface_destroy(surface_);
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, px_w, px_h);
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, px_w, px_h);
    if (!texture_) NSLog("Could not make the window's drawing buffer: %@", std::string(SDL_GetError()));
  } else {
    // Cairo's RGB24 is SDL's RGB888 (32 bits a pixel, the top byte unused).
    frame_ = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface_), px_w, px_h, 32,
                                                cairo_image_surface_get_stride(surface_), SDL_PIXELFORMAT_RGB888);
    if (!frame_) NSLog("Could not make the window's drawing buffer: %@", std::string(SDL_GetError()));
  }
  dirty_ = true;
}

void WindowHost::redrawIfNeeded(double& timeoutSeconds) {
  if (!window_ || !(texture_ || frame_)) return;
  window_->layoutIfNeeded();
  if (!dirty_ && !ViewRenderer::needsRedraw()) return;
  // The loop's own clock, the one its timers run on (virtual in tests).
  const double now = RunLoop::main().now();
  // A scroll glide follows the user's hand: it is drawn at once, like input.
  const bool gliding = input_ && input_->isScrolling();
  if (!dirty_ && !gliding && lastFrameTime_ >= 0) {
    const double due = lastFrameTime_ + 1 / kMaxTimedFramesPerSecond;
    if (now < due) {
      if (timeoutSeconds < 0 || due - now < timeoutSeconds) timeoutSeconds = due - now;
      return;
    }
  }
  // Input and the window system's requests draw the whole window; the rest only what changed.
  bool whole = dirty_;
  dirty_ = false;
  cairo_t* cr = cairo_create(surface_);
  std::vector<CGRect> drawn = ViewRenderer::renderWindowChanges(cr, *window_, scale_, whole);
  cairo_destroy(cr);
  if (drawn.empty()) return;
  cairo_surface_flush(surface_);
  CGRect area = CGRectZero;
  std::vector<SDL_Rect> rects;
  for (const CGRect& r : drawn) {
    rects.push_back({static_cast<int>(r.origin.x), static_cast<int>(r.origin.y), static_cast<int>(r.size.width),
                     static_cast<int>(r.size.height)});
    area = CGRectUnion(area, r);
  }
  lastDrawnArea_ = {{area.origin.x / scale_, area.origin.y / scale_}, {area.size.width / scale_, area.size.height / scale_}};
  present(rects);
  lastFrameTime_ = now;
  ++redraws_;
  StartupTrace::frameShown();
  if (redraws_ == 1) showIcon(sdlWindow_);
}

void WindowHost::present(const std::vector<SDL_Rect>& rects) {
  if (frame_) {
    // Small frames (up to a quarter of the window) as image requests of their own, without SDL's
    // round trip; larger ones through SDL's shared memory.
    long pixels = 0;
    for (const SDL_Rect& r : rects) pixels += long(r.w) * r.h;
    if (pixels * 4 <= long(pixelWidth_) * pixelHeight_) {
      if (!presenterTried_) {
        presenterTried_ = true;
        auto presenter = std::make_unique<X11FramePresenter>();
        if (presenter->open(sdlWindow_)) presenter_ = std::move(presenter);
      }
      if (presenter_) {
        presenter_->put(cairo_image_surface_get_data(surface_), cairo_image_surface_get_stride(surface_), pixelWidth_,
                        pixelHeight_, rects);
        return;
      }
    }
    for (SDL_Rect r : rects) {
      SDL_Rect to = r;
      SDL_BlitSurface(frame_, &r, windowSurface_, &to);
    }
    if (SDL_UpdateWindowSurfaceRects(sdlWindow_, rects.data(), static_cast<int>(rects.size())) != 0) {
      // The surface went away with a resize that is not handled yet: the next frame is whole.
      updateGeometry();
      dirty_ = true;
    }
  } else {
    // The renderer's back buffer is not kept between frames: the whole texture is shown.
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (const SDL_Rect& r : rects) SDL_UpdateTexture(texture_, &r, data + r.y * stride + r.x * 4, stride);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }
}

void WindowHost::wake() {
  // The main thread is not waiting: work it posts is found before the next wait (the run loop
  // looks at its queue first, and waitForEvents does not block after a wake() of its own).
  if (RunLoop::main().isMainThread()) {
    wokenOnMainThread_ = true;
    return;
  }
  if (wakePending_.exchange(true)) return;
  // The main thread waits either on the connection (the eventfd ends that wait) or in SDL (the
  // event ends that one); which, this thread cannot know.
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
  SDL_Event event{};
  event.type = wakeEvent_;
  if (SDL_PushEvent(&event) < 0) wakePending_ = false;
}

void WindowHost::waitForEvents(double timeoutSeconds) {
  blinkCaret(timeoutSeconds);
  redrawIfNeeded(timeoutSeconds);
  // A field that became the first responder outside input handling (a timer, queued work) takes
  // text before the next events are read: keys read while text input is off give no text.
  updateTextInput();
  // Work posted from this thread (while drawing, or by a task since the last wait) runs first:
  // events are only looked for.
  if (std::exchange(wokenOnMainThread_, false)) timeoutSeconds = 0;
  const bool ownWait = connection_ && !SDL_IsTextInputActive();
  if (ownWait && !waitOnConnection(timeoutSeconds)) return;
  SDL_Event event;
  int got;
  if (ownWait)
    got = SDL_PollEvent(&event);
  else if (timeoutSeconds < 0)
    got = SDL_WaitEvent(&event);
  else if (timeoutSeconds == 0)
    got = SDL_PollEvent(&event);
  else
    got = SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(timeoutSeconds * 1000)));
  while (got) {
    handle(event);
    if (!SDL_IsTextInputActive() && InputMapper::editedTextField()) handleReadAheadWithText();
    got = SDL_PollEvent(&event);
  }
  updateTextInput();
}

// An event that began editing a field (Ctrl+F, a click on the field) leaves the events read with it
// in SDL's queue, their keys looked up without text: SDL adds text only while text input runs, so
// letters typed ahead of the field would be lost. Text input starts now, and those events are
// handled here, each key followed by the text its window-system event types, as SDL gives it.
void WindowHost::handleReadAheadWithText() {
  updateTextInput();
  const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  if (count <= 0) return;
  std::vector<SDL_Event> queued(static_cast<size_t>(count));
  const int got = SDL_PeepEvents(queued.data(), count, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  if (got <= 0) return;
  queued.resize(static_cast<size_t>(got));
  // Window-system events come before the key events SDL makes of them; their messages last only
  // until SDL's queue is read again, so they are read first, in order (a keyboard map change
  // before the press it serves).
  std::vector<std::string> texts(queued.size());
  std::string pressed;
  for (size_t i = 0; i < queued.size(); ++i) {
    if (queued[i].type == SDL_SYSWMEVENT) {
      X11KeyboardMap::systemEvent(queued[i]);
      pressed = X11KeyboardMap::typedText(queued[i]);
    } else if (queued[i].type == SDL_KEYDOWN) {
      texts[i] = std::exchange(pressed, {});
    }
  }
  for (size_t i = 0; i < queued.size(); ++i) {
    if (queued[i].type == SDL_SYSWMEVENT) continue;
    handle(queued[i]);
    if (!texts[i].empty() && input_ && InputMapper::editedTextField()) {
      input_->textInput(texts[i]);
      dirty_ = true;
    }
  }
  updateTextInput();
}

// Waits until the display connection has something to read, wake() was called or the timeout
// passed; true unless only the time passed. Events that Xlib already read from the connection
// (while it waited for a reply) are looked for first: the connection shows none of them, and so are
// events SDL already took in (a clipboard read fetches events while it waits for the selection).
// While text is edited the input method may talk over another channel, so SDL waits then
// (waitForEvents).
bool WindowHost::waitOnConnection(double timeoutSeconds) {
  if (connection_->eventsPending() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  pollfd fds[2] = {{connection_->fileDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  timespec timeout{};
  if (timeoutSeconds >= 0) {
    timeout.tv_sec = static_cast<time_t>(timeoutSeconds);
    timeout.tv_nsec = static_cast<long>((timeoutSeconds - static_cast<double>(timeout.tv_sec)) * 1e9);
  }
  int ready = ppoll(fds, 2, timeoutSeconds >= 0 ? &timeout : nullptr, nullptr);
  if (ready <= 0) return ready < 0;  // a signal: let SDL look
  if (fds[1].revents) {
    // Cleared before the read: a wake() after it writes again, and one before it was for work the
    // run loop finds when this returns.
    wakePending_ = false;
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
  }
  return true;
}

void WindowHost::handle(const SDL_Event& event) {
  if (event.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  // Mouse events that a touch screen already delivered as touches are the same presses again.
  auto fromTouch = [](Uint32 which) { return which == SDL_TOUCH_MOUSEID; };
  switch (event.type) {
    case SDL_QUIT:
      terminate();
      return;
    case SDL_WINDOWEVENT:
      handleWindowEvent(event.window);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (!input_ || fromTouch(event.button.which)) return;
      InputMapper::Button button;
      if (event.button.button == SDL_BUTTON_LEFT)
        button = InputMapper::Button::Left;
      else if (event.button.button == SDL_BUTTON_RIGHT)
        button = InputMapper::Button::Right;
      else
        return;
      CGPoint p = pointerPoint(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONDOWN)
        input_->pointerDown(button, p);
      else
        input_->pointerUp(button, p);
      dirty_ = true;
      return;
    }
    case SDL_MOUSEMOTION:
      if (!input_ || fromTouch(event.motion.which) || !event.motion.state) return;
      input_->pointerMoved(pointerPoint(event.motion.x, event.motion.y));
      dirty_ = true;
      return;
    case SDL_MOUSEWHEEL: {
      if (!input_ || fromTouch(event.wheel.which)) return;
      float dx = event.wheel.preciseX, dy = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      // Away from the user (positive) shows content further up.
      input_->wheel({dx * kWheelStep, -dy * kWheelStep}, pointerPoint(event.wheel.mouseX, event.wheel.mouseY));
      dirty_ = true;
      return;
    }
    case SDL_TEXTINPUT:
      if (!input_) return;
      input_->textInput(event.text.text);
      dirty_ = true;
      return;
    case SDL_KEYDOWN:
      handleKey(event.key);
      return;
    case SDL_SYSWMEVENT:
      X11KeyboardMap::systemEvent(event);
      return;
    default:
      return;
  }
}

void WindowHost::handleWindowEvent(const SDL_WindowEvent& event) {
  UIApplication& app = UIApplication::shared();
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (app.applicationState() == UIApplicationState::Background)
        app.enterForeground();
      else
        app.becomeActive();
      return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // A press in progress never sees its release once the window lost the pointer.
      if (input_ && !(SDL_GetMouseState(nullptr, nullptr) & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK))) input_->cancelPress();
      app.resignActive();
      return;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      if (app.applicationState() != UIApplicationState::Background) app.enterBackground();
      return;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      if (app.applicationState() == UIApplicationState::Background) app.enterForeground();
      dirty_ = true;
      return;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      updateGeometry();
      UIScreen::mainScreen().setScale(scale_);
      UITraitCollection::current().displayScale = scale_;
      if (window_) resizeWindow(*window_, size_);
      dirty_ = true;
      return;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      dirty_ = true;
      return;
    case SDL_WINDOWEVENT_CLOSE:
      terminate();
      return;
    default:
      return;
  }
}

void WindowHost::handleKey(const SDL_KeyboardEvent& event) {
  if (!input_) return;
  using Key = InputMapper::Key;
  const bool shift = event.keysym.mod & KMOD_SHIFT;
  const bool ctrl = event.keysym.mod & KMOD_CTRL;
  std::optional<Key> key;
  switch (event.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: key = Key::Return; break;
    case SDLK_ESCAPE: key = Key::Escape; break;
    case SDLK_TAB: key = Key::Tab; break;
    case SDLK_BACKSPACE: key = Key::Backspace; break;
    case SDLK_DELETE: key = Key::Delete; break;
    case SDLK_LEFT: key = Key::Left; break;
    case SDLK_RIGHT: key = Key::Right; break;
    case SDLK_UP: key = Key::Up; break;
    case SDLK_DOWN: key = Key::Down; break;
    case SDLK_HOME: key = Key::Home; break;
    case SDLK_END: key = Key::End; break;
    case SDLK_SPACE: key = Key::Space; break;
    case SDLK_PAGEUP: key = Key::PageUp; break;
    case SDLK_PAGEDOWN: key = Key::PageDown; break;
    case SDLK_f: if (ctrl) key = Key::Find; break;
    case SDLK_c: if (ctrl) key = Key::Copy; break;
    case SDLK_x: if (ctrl) key = Key::Cut; break;
    case SDLK_v: if (ctrl) key = Key::Paste; break;
    case SDLK_a: if (ctrl) key = Key::SelectAll; break;
    default: break;
  }
  if (key && input_->keyDown(*key, shift)) dirty_ = true;
}

// The caret of the edited field blinks when it stands still; each change redraws only the caret.
// The wait ends at the next change, so a blinking caret wakes the process twice a second and
// nothing else does.
void WindowHost::blinkCaret(double& timeoutSeconds) {
  UITextField* field = InputMapper::editedTextField();
  NSRange selection = field ? field->selectedRange() : NSRange{};
  if (!field || selection.length > 0) {
    blinkField_ = nullptr;
    if (!render::caretShown()) render::setCaretShown(true);
    return;
  }
  double now = steadySeconds();
  if (field != blinkField_ || field->text() != blinkText_ || selection.location != blinkLocation_) {
    blinkField_ = field;
    blinkText_ = field->text();
    blinkLocation_ = selection.location;
    blinkStart_ = now;
  }
  double phase = std::fmod(now - blinkStart_, 2 * kCaretBlink);
  bool shown = phase < kCaretBlink;
  if (shown != render::caretShown()) {
    render::setCaretShown(shown);
    CGRect pixels = render::caretPixels();
    DisplayDamage::reportView({}, {{pixels.origin.x / scale_, pixels.origin.y / scale_},
                                   {pixels.size.width / scale_, pixels.size.height / scale_}});
  }
  double next = kCaretBlink - std::fmod(phase, kCaretBlink);
  if (timeoutSeconds < 0 || next < timeoutSeconds) timeoutSeconds = next;
}

// Text input (and with it the input method) runs only while a text field is edited; the input
// method's window is placed at the field being edited.
void WindowHost::updateTextInput() {
  UITextField* field = InputMapper::editedTextField();
  if (field && (field != textInputField_ || !SDL_IsTextInputActive())) {
    CGRect r = field->convertRectToView(field->bounds(), nullptr);
    CGPoint origin = windowUnitsForPoint(r.origin), end = windowUnitsForPoint({CGRectGetMaxX(r), CGRectGetMaxY(r)});
    SDL_Rect rect{static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(end.x - origin.x),
                  static_cast<int>(end.y - origin.y)};
    SDL_SetTextInputRect(&rect);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  } else if (!field && SDL_IsTextInputActive()) {
    SDL_StopTextInput();
  }
  textInputField_ = field;
}

void WindowHost::writeClipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }
