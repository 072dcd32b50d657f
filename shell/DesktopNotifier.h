#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus) for what the
// application tells the user while its window is not focused. Without a session bus, or when no
// notification server answers, nothing is shown (logged once per failure).
//
// Threads: any; notify blocks for at most a second (the caller decides where to wait).
#include <string>

class DesktopNotifier {
 public:
  // True when the server took the notification.
  static bool notify(const std::string& summary, const std::string& body);
};
