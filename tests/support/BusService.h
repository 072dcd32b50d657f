#pragma once
// The connection of a fake desktop service on a test's private session bus: the objects it serves
// and the names it owns, with calls answered on a thread of its own until stop(). The service that
// holds it calls stop() before the state its handlers use goes.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A client connection to the bus at `address` (sd_bus_flush_close_unref lets go of it); null when
// it cannot be made.
inline sd_bus* connectToBus(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0) return bus;
  sd_bus_unref(bus);
  return nullptr;
}

class BusService {
 public:
  BusService() = default;
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  ~BusService() {
    stop();
    for (auto* slot : slots_) sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus_);
  }

  // Connects to the bus at `address`.
  bool connect(const std::string& address) { return (bus_ = connectToBus(address)) != nullptr; }
  // Serves `vtable` at `path` as `interface`; its handlers are called with `data`.
  bool serve(const char* path, const char* interface, const sd_bus_vtable* vtable, void* data) {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(bus_, &slot, path, interface, vtable, data);
    slots_.push_back(slot);
    return r >= 0;
  }
  bool own(const char* name) { return sd_bus_request_name(bus_, name, 0) >= 0; }

  // Answers calls on the service's thread, waiting up to `waitMicroseconds` at a time for the next;
  // `beforeEach`, when given, runs on that thread before each round (to send signals from there).
  void run(std::function<void(sd_bus*)> beforeEach = {}, uint64_t waitMicroseconds = 20000) {
    thread_ = std::thread([this, beforeEach = std::move(beforeEach), waitMicroseconds] {
      while (!stop_) {
        if (beforeEach) beforeEach(bus_);
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, waitMicroseconds);
      }
    });
  }
  // Ends the thread: no handler runs after this returns.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> slots_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace testsupport
