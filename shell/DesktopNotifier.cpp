#include "shell/DesktopNotifier.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/foundation/NSLog.h"

bool DesktopNotifier::notify(const std::string& summary, const std::string& body) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    NSLog("No session bus: the desktop notification is not shown");
    return false;
  }
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "Notify");
  if (r >= 0)
    r = sd_bus_message_append(call, "susssasa{sv}i", "Murmelio", uint32_t(0), "murmelio", summary.c_str(), body.c_str(),
                              0, 0, int32_t(-1));
  if (r >= 0) r = sd_bus_call(bus, call, 1000000, &error, &reply);  // one second at most
  if (r < 0)
    NSLog("The desktop notification was not shown: %@",
          std::string(error.message ? error.message : std::strerror(-r)));
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}
