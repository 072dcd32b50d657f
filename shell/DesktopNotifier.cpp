/*
 * Posts Notify calls over one shared session-bus connection and records the ids it got back, so
 * that activation signals can be matched to this program's notifications. notify() starts the bus
 * under the mutex on first use, and watchActivations registers the two signal matches. A job
 * posted to the bus thread then builds and sends the call, and the caller waits up to two seconds
 * for its result through a shared Answer. The bus-thread job and the signal callbacks update the
 * shown set, and disconnect clears it after stopping the bus.
 */
#include "shell/DesktopNotifier.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/SessionBus.h"

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Notifier {
  std::mutex mutex;  // guards bus start and stop
  SessionBus bus;
  std::set<uint32_t> shown;  // bus thread only: ids of our notifications still open
};

Notifier& notifier() {
  static Notifier* n = new Notifier();  // the bus thread may outlive static destruction
  return *n;
}

int onActionInvoked(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t id = 0;
  const char* action = nullptr;
  if (sd_bus_message_read(m, "us", &id, &action) < 0 || !action) return 0;
  // Only the "default" action on a notification this program opened raises the window. The raise
  // is posted to the main loop because this callback runs on the bus thread.
  if (!notifier().shown.count(id) || std::strcmp(action, "default") != 0) return 0;
  RunLoop::main().async([] { WindowRaiser::raise(); });
  return 0;
}

int onClosed(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t id = 0, reason = 0;
  // The id is removed whatever the reason for closing, so a later action signal for it is ignored.
  if (sd_bus_message_read(m, "uu", &id, &reason) >= 0) notifier().shown.erase(id);
  return 0;
}

int watchActivations(sd_bus* bus) {
  int r = sd_bus_match_signal(bus, nullptr, nullptr, kPath, kService, "ActionInvoked", onActionInvoked, nullptr);
  if (r >= 0) r = sd_bus_match_signal(bus, nullptr, nullptr, kPath, kService, "NotificationClosed", onClosed, nullptr);
  return r;
}

// The caller and the posted job share this through a shared_ptr. A job that finishes after the
// caller has timed out and returned therefore still writes to live memory.
struct Answer {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  bool shown = false;
};
}  // namespace

bool DesktopNotifier::notify(const std::string& summary, const std::string& body) {
  Notifier& n = notifier();
  {
    std::lock_guard lock(n.mutex);
    if (!n.bus.isRunning() && !n.bus.start(watchActivations)) {
      NSLog("No session bus: the desktop notification is not shown");
      return false;
    }
  }
  auto answer = std::make_shared<Answer>();
  const bool posted = n.bus.post([answer, summary, body](sd_bus* bus) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t id = 0;
    int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kService, "Notify");
    if (r >= 0)
      r = sd_bus_message_append(call, "susss", "Murmelio", uint32_t(0), "murmelio", summary.c_str(), body.c_str());
    // The default action: the notification itself can be activated.
    if (r >= 0) r = sd_bus_message_append(call, "as", 2, "default", summary.c_str());
    // The hints dictionary is empty, and an expire timeout of -1 leaves the display time to the
    // server.
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}i", 0, int32_t(-1));
    if (r >= 0) r = sd_bus_call(bus, call, 1000000, &error, &reply);  // one second at most
    if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
    if (r >= 0)
      notifier().shown.insert(id);
    else
      NSLog("The desktop notification was not shown: %@",
            std::string(error.message ? error.message : std::strerror(-r)));
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    std::lock_guard lock(answer->mutex);
    answer->answered = true;
    answer->shown = r >= 0;
    answer->done.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lock(answer->mutex);
  // The two-second wait is longer than the call's one-second timeout, so a timeout here means the
  // job itself did not run in time.
  if (!answer->done.wait_for(lock, std::chrono::seconds(2), [&] { return answer->answered; })) {
    NSLog("The desktop notification was not shown: the session bus did not answer");
    return false;
  }
  return answer->shown;
}

void DesktopNotifier::disconnect() {
  Notifier& n = notifier();
  std::lock_guard lock(n.mutex);
  n.bus.stop();
  n.shown.clear();
}
