#pragma once
// A desktop screensaver service (org.freedesktop.ScreenSaver Inhibit/UnInhibit) on a test's
// private session bus, on a connection and thread of its own. It counts the inhibitions in force,
// so a test sees whether the screen is kept awake, not just a flag of the application's.
#include <systemd/sd-bus.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/BusService.h"

namespace testsupport {

class FakeScreenSaver {
 public:
  ~FakeScreenSaver() { service_.stop(); }
  bool start(const std::string& address) {
    if (!service_.connect(address) ||
        !service_.serve("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", kVtable, this) ||
        !service_.own("org.freedesktop.ScreenSaver"))
      return false;
    service_.run();
    return true;
  }
  // The inhibitions in force.
  size_t inhibitions() const {
    std::lock_guard lock(mutex_);
    return cookies_.size();
  }
  // Every reason given, in order.
  std::vector<std::string> reasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
  }

 private:
  static int onInhibit(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<FakeScreenSaver*>(data);
    const char *app = nullptr, *reason = nullptr;
    sd_bus_message_read(m, "ss", &app, &reason);
    std::lock_guard lock(self.mutex_);
    const uint32_t cookie = ++self.next_;
    self.cookies_.insert(cookie);
    self.reasons_.emplace_back(reason ? reason : "");
    return sd_bus_reply_method_return(m, "u", cookie);
  }
  static int onUnInhibit(sd_bus_message* m, void* data, sd_bus_error*) {
    auto& self = *static_cast<FakeScreenSaver*>(data);
    uint32_t cookie = 0;
    sd_bus_message_read(m, "u", &cookie);
    std::lock_guard lock(self.mutex_);
    self.cookies_.erase(cookie);
    return sd_bus_reply_method_return(m, "");
  }
  static inline const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ss", "u", onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("UnInhibit", "u", "", onUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  BusService service_;
  mutable std::mutex mutex_;
  uint32_t next_ = 0;
  std::set<uint32_t> cookies_;
  std::vector<std::string> reasons_;
};

}  // namespace testsupport
