#pragma once
// The desktop's text size: org.gnome.desktop.interface text-scaling-factor as the settings portal
// (org.freedesktop.portal.Settings on the session bus) reports it. A bus thread of its own reads
// the value once (ReadOne, else the older Read) and then listens for SettingChanged; every value
// it learns is handed to the handler on the main queue. Without a bus or without the portal the
// handler is never called (one log line), so the application keeps its default text size.
//
// Threads: create(), start(), stop() and the destructor on the main thread. No handler runs after
// stop() (or the destructor) returned.
#include <functional>
#include <memory>
#include <string>
#include <thread>

class DesktopTextScale {
 public:
  static constexpr const char* kNamespace = "org.gnome.desktop.interface";
  static constexpr const char* kKey = "text-scaling-factor";

  // Called on the main queue with each factor learnt (1.0 is the desktop's normal size).
  using Handler = std::function<void(double factor)>;

  // `busAddress` is a D-Bus address ("unix:path=..."); empty means the user's session bus.
  static std::shared_ptr<DesktopTextScale> create(Handler handler, std::string busAddress = {});
  ~DesktopTextScale();
  DesktopTextScale(const DesktopTextScale&) = delete;
  DesktopTextScale& operator=(const DesktopTextScale&) = delete;

  // Connects and starts the bus thread; false, with one log line, when there is no session bus.
  // The first value arrives later, when the portal answers. True when already started.
  bool start();
  // Stops the bus thread and closes the connection. Safe to repeat.
  void stop();
  bool isWatching() const { return thread_.joinable(); }

  struct State;  // shared with the bus thread (defined in the .cpp)

 private:
  DesktopTextScale(Handler handler, std::string busAddress)
      : handler_(std::move(handler)), busAddress_(std::move(busAddress)) {}

  Handler handler_;
  std::string busAddress_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};
