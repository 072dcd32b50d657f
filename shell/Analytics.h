#pragma once
// The analytics client's starter. The client is configured once from its file in the bundle
// ("Analytics.plist": a dictionary; "Enabled" false keeps it off) and sends nothing anywhere: the
// application records no events of its own, and this client has no transport.
//
// Main thread only.
#include <string>

class Analytics {
 public:
  static Analytics& shared();
  // Reads the configuration the first time; later calls change nothing. A missing or unreadable
  // file leaves the client off (logged once).
  void start();
  bool isStarted() const { return started_; }
  bool isEnabled() const { return enabled_; }

 private:
  bool started_ = false;
  bool enabled_ = false;
};
