#pragma once
// One connection to the session bus, served by a thread of its own: the objects the application
// exports there and the calls it makes all run on that thread (an sd-bus connection belongs to
// one thread). Tasks posted from other threads run there in order.
//
// Threads: start/stop on the owner thread; post and call from any thread except the bus thread
// (call waits for it); tasks and the exported objects' handlers run on the bus thread.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SessionBus {
 public:
  using Task = std::function<void(sd_bus* bus)>;

  SessionBus() = default;
  ~SessionBus() { stop(); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS, else the user's bus) and runs
  // `setUp` on the new connection before the thread starts serving it (exporting objects,
  // claiming names, adding matches); a negative answer from it fails the start. False (logged)
  // when there is no bus or setUp failed.
  bool start(const std::function<int(sd_bus* bus)>& setUp = {});
  // Ends the thread and closes the connection (names are given up); tasks not run are dropped.
  void stop();
  // Connected and served (false once the bus went away).
  bool isRunning() const { return running_; }
  // Runs `task` on the bus thread; false when the bus is not running.
  bool post(Task task);

 private:
  void serve();
  void runTasks();

  sd_bus* bus_ = nullptr;
  int wake_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_{false};
};
