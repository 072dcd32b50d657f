#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus) for what the
// application tells the user while its window is not focused. Without a session bus, or when no
// notification server answers, nothing is shown (logged once per failure).
//
// Each notification offers the "default" action: activating it (the server's ActionInvoked)
// only brings the window to the front (on the main queue). What the notification announced was
// already shown inside the window, so nothing is shown a second time. Signals for other
// programs' notifications, and other actions, are ignored.
//
// One connection serves every notification, so that the activation signals reach it; it is
// opened by the first notify() and again after the bus went away.
//
// Threads: notify from any thread but the main one (it blocks for at most a second or two).
#include <string>

class DesktopNotifier {
 public:
  // True when the server took the notification.
  static bool notify(const std::string& summary, const std::string& body);
  // Closes the connection (tests, end of the application); the next notify opens a new one.
  static void disconnect();
};
