#pragma once
// Schedules local notifications and delivers them while the application runs.
//
// The schedule is kept in a property list in the library folder, saved atomically after each change,
// so it survives restarts. A notification fires through the delivery handler on the main queue at its
// time; a repeating one then moves to its next time in calendar terms (counted from its first time, so a
// monthly notification of the 31st fires on the last day of shorter months and on the 31st again), a
// one-off one leaves the schedule. On start, whatever became due while the application was closed fires
// once (a repeating one only once, however many times it was missed).
//
// Threads: main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/services/UILocalNotification.h"

class LocalNotificationCenter {
 public:
  using Handler = std::function<void(const UILocalNotification&)>;

  static LocalNotificationCenter& shared();

  // Loads the stored schedule, fires what became due, and arms the timer. Safe to call again (tests
  // call it after changing the data home to simulate a restart).
  void start();
  void setDeliveryHandler(Handler handler) { handler_ = std::move(handler); }

  // Returns the notification as scheduled (with its identifier).
  UILocalNotification scheduleLocalNotification(UILocalNotification notification);
  void cancelLocalNotification(const UILocalNotification& notification);
  void cancelAllLocalNotifications();
  std::vector<UILocalNotification> scheduledLocalNotifications() const;

  // The first time after `after` at which the notification fires, in calendar terms; nothing for a
  // one-off notification whose time is not after `after`.
  static std::optional<NSDate> nextFireDate(const UILocalNotification& notification, NSDate after);

 private:
  LocalNotificationCenter() = default;
  std::string storePath() const;
  void load();
  void save() const;
  void fireDue();
  void arm();

  std::vector<UILocalNotification> scheduled_;  // with their original first fire date
  std::vector<NSDate> nextFire_;                // parallel to scheduled_
  uint64_t nextIdentifier_ = 1;
  RunLoop::TimerId timer_ = 0;
  Handler handler_;
};
