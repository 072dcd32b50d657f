#pragma once
// A desktop screensaver service (org.freedesktop.ScreenSaver Inhibit/UnInhibit) on a test's
// private session bus, on a connection and thread of its own. It counts the inhibitions in force,
// so a test sees whether the screen is kept awake, not just a flag of the application's.
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakeScreenSaver {
 public:
  ~FakeScreenSaver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }
  bool start(const std::string& address) {
    int r = sd_bus_new(&bus_);
    if (r >= 0) r = sd_bus_set_address(bus_, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus_, 1);
    if (r >= 0) r = sd_bus_start(bus_);
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                   kVtable, this);
    if (r >= 0) r = sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0);
    if (r < 0) return false;
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20000);
      }
    });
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

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  uint32_t next_ = 0;
  std::set<uint32_t> cookies_;
  std::vector<std::string> reasons_;
};

}  // namespace testsupport
