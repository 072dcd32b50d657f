// Desktop notifications reach the session bus's notification server; without a server or a bus
// nothing is shown and the failure is reported.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/DesktopNotifier.h"
#include "tests/platform/media/PrivateBus.h"

namespace {
struct Received {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> items;
};

int onNotify(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* received = static_cast<Received*>(data);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
  if (r < 0) return r;
  std::lock_guard lock(received->mutex);
  received->items.emplace_back(summary, body);
  return sd_bus_reply_method_return(m, "u", uint32_t(received->items.size()));
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// A notification server on the private bus that records what it is sent.
class FakeServer {
 public:
  ~FakeServer() {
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
      r = sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   kVtable, &received_);
    if (r >= 0) r = sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0);
    if (r < 0) return false;
    thread_ = std::thread([this] {
      while (!stop_) {
        int r = sd_bus_process(bus_, nullptr);
        if (r > 0) continue;
        sd_bus_wait(bus_, 50000);
      }
    });
    return true;
  }

  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(received_.mutex);
    return received_.items;
  }

 private:
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  Received received_;
};
}  // namespace

TEST(DesktopNotifier, ANotificationReachesTheServerOfTheSessionBus) {
  const std::string daemon = testbus::findDbusDaemon();
  if (daemon.empty()) GTEST_SKIP() << "no dbus-daemon";
  testbus::PrivateBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(daemon, &why)) << why;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  EXPECT_FALSE(DesktopNotifier::notify("Reminder", "Call back")) << "no server yet";
  {
    FakeServer server;
    ASSERT_TRUE(server.start(bus.address()));
    EXPECT_TRUE(DesktopNotifier::notify("Reminder", "Call back\n0:05"));
    EXPECT_EQ(server.received(), (std::vector<std::pair<std::string, std::string>>{{"Reminder", "Call back\n0:05"}}));
  }
  bus.kill();
  EXPECT_FALSE(DesktopNotifier::notify("Reminder", "Call back")) << "no bus";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
