// Desktop notifications reach the session bus's notification server; without a server or a bus
// nothing is shown and the failure is reported. Activating one only raises the window.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/ControllerFactory.h"
#include "shell/DesktopNotifier.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/BusService.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
struct Received {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> actions;  // of the last notification
  bool activate = false;             // the user activates each notification at once
};

// Handles a Notify call by reading app name, replaces-id, icon, summary and body in the order the
// "susss" signature fixes, then the action list; the hints and timeout after them are left unread.
// It keeps summary and body, replaces the stored actions, and answers with an id.
int onNotify(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* received = static_cast<Received*>(data);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
  // A negative result is returned as it is, so sd-bus answers the call with that error and nothing
  // is recorded.
  if (r < 0) return r;
  char** actions = nullptr;
  r = sd_bus_message_read_strv(m, &actions);
  if (r < 0) return r;
  // The lock covers both vectors, because FakeServer's accessors copy them under the same mutex
  // while the service runs.
  std::lock_guard lock(received->mutex);
  received->items.emplace_back(summary, body);
  // Only the last notification's actions are kept, so the list is emptied before the copy.
  received->actions.clear();
  for (char** a = actions; a && *a; ++a) {
    received->actions.emplace_back(*a);
    // sd_bus_message_read_strv hands over an allocated array of allocated strings: each string is
    // freed once copied, and the array after the loop.
    free(*a);
  }
  free(actions);
  // The id is the 1-based count of notifications received so far, e.g. 1 for the first and 2 for
  // the second; the signals below refer to it.
  const uint32_t id = received->items.size();
  r = sd_bus_reply_method_return(m, "u", id);
  // Without activation, or when the reply failed, the reply's result ends the call and no signal
  // is sent.
  if (r < 0 || !received->activate) return r;
  // Another program's notification, another action, then this one's default action.
  sd_bus* bus = sd_bus_message_get_bus(m);
  const char* path = "/org/freedesktop/Notifications";
  const char* interface = "org.freedesktop.Notifications";
  // For the first notification this is id 101, which the notifier never got back from Notify;
  // ActivatingAReminderNotificationOnlyRaisesTheWindow expects one raise, so this signal and
  // "snooze" must both be ignored.
  sd_bus_emit_signal(bus, path, interface, "ActionInvoked", "us", id + 100, "default");
  sd_bus_emit_signal(bus, path, interface, "ActionInvoked", "us", id, "snooze");
  sd_bus_emit_signal(bus, path, interface, "ActionInvoked", "us", id, "default");
  // NotificationClosed comes after every ActionInvoked, and its return value becomes the handler's
  // result.
  return sd_bus_emit_signal(bus, path, interface, "NotificationClosed", "uu", id, uint32_t(2));
}

// Notify is the only method served, and its signature matches the notification interface: app,
// replaces-id, icon, summary, body, actions, hints and timeout, returning the id. The unprivileged
// flag lets callers with another user id call it.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// A notification server on the private bus that records what it is sent.
class FakeServer {
 public:
  // The service is stopped in the destructor's body, before received_ is destroyed, so no handler
  // can write into it afterwards.
  ~FakeServer() { service_.stop(); }

  bool start(const std::string& address, bool activate = false) {
    // Set before serving, so the very first Notify already sees whether it should activate.
    received_.activate = activate;
    // Fails if connecting, serving the object with received_ as handler data, or owning the
    // well-known name fails; the test then stops at its ASSERT.
    if (!service_.connect(address) ||
        !service_.serve("/org/freedesktop/Notifications", "org.freedesktop.Notifications", kVtable, &received_) ||
        !service_.own("org.freedesktop.Notifications"))
      return false;
    service_.run({}, 50000);
    return true;
  }

  // Returns a copy taken under the lock, so the caller never reads a vector that a handler is
  // changing.
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(received_.mutex);
    return received_.items;
  }
  std::vector<std::string> actions() {
    std::lock_guard lock(received_.mutex);
    return received_.actions;
  }

 private:
  Received received_;
  testsupport::BusService service_;
};
}  // namespace

TEST(DesktopNotifier, ANotificationReachesTheServerOfTheSessionBus) {
  const std::string daemon = testbus::findDbusDaemon();
  if (daemon.empty()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon";
  testbus::PrivateBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(daemon, &why)) << why;
  // The private bus's address goes into the environment before the first notify; it is unset at
  // the end so later tests never reach the killed bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  // The bus is up but nothing owns the notification name yet, so the call fails.
  EXPECT_FALSE(DesktopNotifier::notify("Reminder", "Call back")) << "no server yet";
  {
    FakeServer server;
    ASSERT_TRUE(server.start(bus.address()));
    EXPECT_TRUE(DesktopNotifier::notify("Reminder", "Call back\n0:05"));
    EXPECT_EQ(server.received(), (std::vector<std::pair<std::string, std::string>>{{"Reminder", "Call back\n0:05"}}));
    // The action list holds key and label pairs: the key "default", labelled with the summary.
    EXPECT_EQ(server.actions(), (std::vector<std::string>{"default", "Reminder"})) << "it can be activated";
  }
  bus.kill();
  // Once the bus daemon is killed, notify fails again.
  EXPECT_FALSE(DesktopNotifier::notify("Reminder", "Call back")) << "no bus";
  DesktopNotifier::disconnect();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A reminder that comes while the window is not focused shows its alert in the window and a
// desktop notification; activating the notification only brings the window up: the alert is not
// shown a second time.
TEST_F(ShellTest, ActivatingAReminderNotificationOnlyRaisesTheWindow) {
  const std::string daemon = testbus::findDbusDaemon();
  if (daemon.empty()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon: notifications are not tested";
  testbus::PrivateBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(daemon, &why)) << why;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakeServer server;
  // Passing true makes the fake server activate each notification as soon as it has replied.
  ASSERT_TRUE(server.start(bus.address(), true));

  Settings::shared().setThemeDidPrompt(true);
  auto d = launchToRoot();
  const fs::path sounds = RecordsManager::shared().remindersRoot()->fullPath();
  testsupport::writeFile(sounds / "Wake.wav", testsupport::silentWav(8000, 800));
  UIApplication::shared().resignActive();
  UILocalNotification n;
  n.soundName = "Wake.wav";
  n.alertBody = "Call back";
  d->showReminder(n);
  // After the first raise, one more second and an idle main loop leave time for the later signals
  // to arrive, and for a second raise if any of them were taken.
  testsupport::runMainUntil([] { return WindowRaiser::raiseCount() > 0; });
  RunLoop::main().advance(1);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(WindowRaiser::raiseCount(), 1) << "only this notification's default action raises the window";
  EXPECT_EQ(server.received().size(), 1u);
  // The alert presented for the reminder has to be the only one: it must present nothing of its
  // own.
  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "Call back");
  EXPECT_FALSE(alert->presentedViewController()) << "no second alert";
  DesktopNotifier::disconnect();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
