/*
 * Tests the shared local notification center in four areas: the static next-fire-date calculation,
 * delivery on the main run loop as test time advances, cancellation, and restoring the schedule
 * from its store when the center starts again. The fixture starts the shared center and installs a
 * handler that appends each delivered notification's "Key" in delivery order, so each test
 * compares that list. TearDown replaces the handler, so the shared center no longer calls into a
 * fixture that has been destroyed. Dates are built from calendar components, and repeats move in
 * calendar units counted from the first fire date.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/LocalNotificationCenter.h"
#include "tests/support/TestSupport.h"

namespace {

// Seconds in one day, used to advance the run loop or the clock by whole days.
constexpr double kDay = 86400;

// The hour defaults to 10, so utc(2026, 2, 1) is 10:00 on that day; the cases below rely on that.
NSDate utc(int year, int month, int day, int hour = 10, int minute = 0) {
  NSDateComponents c;
  c.setValue(year, NSCalendarUnitYear);
  c.setValue(month, NSCalendarUnitMonth);
  c.setValue(day, NSCalendarUnitDay);
  c.setValue(hour, NSCalendarUnitHour);
  c.setValue(minute, NSCalendarUnitMinute);
  return *NSCalendar::currentCalendar().dateFromComponents(c);  // tests run in UTC
}

// The key goes into userInfo["Key"], which the fixture's handler reads, and the sound and body are
// derived from it, so restored notifications can be checked field by field; repeat 0 makes a
// one-off.
UILocalNotification notification(const std::string& key, NSDate fire, NSUInteger repeat = 0) {
  UILocalNotification n;
  n.userInfo["Key"] = key;
  n.fireDate = fire;
  n.repeatInterval = repeat;
  n.soundName = key + ".aif";
  n.alertBody = "Body of " + key;
  return n;
}

class LocalNotifications : public testing::Test {
 protected:
  void SetUp() override {
    center.start();
    center.setDeliveryHandler([this](const UILocalNotification& n) { fired.push_back(n.userInfo.at("Key")); });
  }
  void TearDown() override { center.setDeliveryHandler({}); }
  LocalNotificationCenter& center = LocalNotificationCenter::shared();
  std::vector<std::string> fired;
};

// nextFireDate answers the first occurrence strictly after `after`, or nullopt. For example, a
// monthly repeat first due Jan 31 09:00 gives Feb 28 09:00 after Feb 1, yet Mar 31 after Mar 1,
// because months count from Jan 31 rather than from the clamped Feb 28. A weekly repeat from Mar 2
// gives Mar 16 (2 + 14), and an unknown unit gives nullopt.
TEST(NextFireDate, RepeatsInCalendarTermsCountedFromTheFirstTime) {
  struct Case { NSDate first; NSUInteger repeat; NSDate after; std::optional<NSDate> want; };
  const Case cases[] = {
      {utc(2026, 3, 14, 12), 0, utc(2026, 3, 14, 10), utc(2026, 3, 14, 12)},       // one-off ahead
      {utc(2026, 3, 14, 8), 0, utc(2026, 3, 14, 10), std::nullopt},                  // one-off passed
      {utc(2026, 3, 10, 8), NSCalendarUnitDay, utc(2026, 3, 14, 10), utc(2026, 3, 15, 8)},
      {utc(2026, 3, 14, 10), NSCalendarUnitDay, utc(2026, 3, 14, 10), utc(2026, 3, 15, 10)},  // strictly after
      {utc(2026, 3, 2, 9), NSCalendarUnitWeekOfYear, utc(2026, 3, 14, 10), utc(2026, 3, 16, 9)},
      {utc(2026, 1, 31, 9), NSCalendarUnitMonth, utc(2026, 2, 1), utc(2026, 2, 28, 9)},
      {utc(2026, 1, 31, 9), NSCalendarUnitMonth, utc(2026, 3, 1), utc(2026, 3, 31, 9)},
      {utc(2024, 2, 29, 9), NSCalendarUnitYear, utc(2026, 3, 14), utc(2027, 2, 28, 9)},
      {utc(2020, 5, 1, 9), NSCalendarUnitYear, utc(2026, 3, 14), utc(2026, 5, 1, 9)},
      {utc(2026, 3, 14, 8), 7 /* not a repeat unit */, utc(2026, 3, 14, 10), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = LocalNotificationCenter::nextFireDate(notification("k", c.first, c.repeat), c.after);
    // The first date's seconds identify the failing case.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.first.timeIntervalSince1970();
    if (got) {
      EXPECT_EQ(got->timeIntervalSince1970(), c.want->timeIntervalSince1970()) << c.repeat;
    }
  }
}

// "once" is due at +60 s and "daily" at +120 s. After 59 s nothing has fired, at 61 s only "once"
// has, and at 121 s "daily" has too. After that only the repeating one stays scheduled, and it
// fires again one day later.
TEST_F(LocalNotifications, FireAtTheirTimeWhileRunningAndRepeatingOnesStay) {
  NSDate now = NSDate::date();
  center.scheduleLocalNotification(notification("once", now.dateByAddingTimeInterval(60)));
  center.scheduleLocalNotification(notification("daily", now.dateByAddingTimeInterval(120), NSCalendarUnitDay));
  RunLoop::main().advance(59);
  EXPECT_TRUE(fired.empty());
  RunLoop::main().advance(2);
  EXPECT_EQ(fired, std::vector<std::string>{"once"});
  RunLoop::main().advance(60);
  EXPECT_EQ(fired, (std::vector<std::string>{"once", "daily"}));
  ASSERT_EQ(center.scheduledLocalNotifications().size(), 1u);
  RunLoop::main().advance(kDay);
  EXPECT_EQ(fired, (std::vector<std::string>{"once", "daily", "daily"}));
}

TEST_F(LocalNotifications, CancelledNotificationsNeverFire) {
  NSDate now = NSDate::date();
  // The value returned by scheduling is the handle that cancelLocalNotification takes.
  auto a = center.scheduleLocalNotification(notification("a", now.dateByAddingTimeInterval(10)));
  center.scheduleLocalNotification(notification("b", now.dateByAddingTimeInterval(20)));
  center.cancelLocalNotification(a);
  RunLoop::main().advance(30);
  EXPECT_EQ(fired, std::vector<std::string>{"b"});
  center.scheduleLocalNotification(notification("c", now.dateByAddingTimeInterval(100), NSCalendarUnitDay));
  center.cancelAllLocalNotifications();
  RunLoop::main().advance(kDay * 2);
  EXPECT_EQ(fired, std::vector<std::string>{"b"});
}

// The restart is simulated by resetting the run loop and moving the clock three days ahead. On
// start, each notification that fell due fires once, and "daily" fires once even though three
// occurrences passed. The remaining entries keep their order and fields.
TEST_F(LocalNotifications, ScheduleSurvivesARestartAndWhatBecameDueFiresOnceOnStart) {
  NSDate now = NSDate::date();
  center.scheduleLocalNotification(notification("once", now.dateByAddingTimeInterval(60)));
  center.scheduleLocalNotification(notification("daily", now.dateByAddingTimeInterval(120), NSCalendarUnitDay));
  center.scheduleLocalNotification(notification("later", now.dateByAddingTimeInterval(30 * kDay)));

  // Closed for three days, then started again.
  RunLoop::main().resetForTesting(true);
  // The clock is the pinned instant plus three days plus the run loop's elapsed time, so advancing
  // the loop afterwards still moves NSDate::date().
  NSDate::setNowProviderForTesting([] { return testsupport::kPinnedNow + 3 * kDay + RunLoop::main().now(); });
  center.start();
  EXPECT_EQ(fired, (std::vector<std::string>{"once", "daily"}));  // the daily one once, not three times

  auto remaining = center.scheduledLocalNotifications();
  ASSERT_EQ(remaining.size(), 2u);
  EXPECT_EQ(remaining[0].userInfo.at("Key"), "daily");
  EXPECT_EQ(remaining[0].soundName, "daily.aif");
  EXPECT_EQ(remaining[0].repeatInterval, static_cast<NSUInteger>(NSCalendarUnitDay));
  EXPECT_EQ(remaining[1].userInfo.at("Key"), "later");

  RunLoop::main().advance(kDay);
  EXPECT_EQ(fired, (std::vector<std::string>{"once", "daily", "daily"}));
}

// A truncated plist makes start() begin with an empty schedule. Scheduling writes a new store,
// which the second start() reads back with its one entry.
TEST_F(LocalNotifications, ADamagedStoreStartsEmptyAndIsReplacedOnTheNextChange) {
  testsupport::writeFile(testsupport::home() / "Library" / "LocalNotifications.plist", "<plist><array><dict>");
  center.start();
  EXPECT_TRUE(center.scheduledLocalNotifications().empty());
  center.scheduleLocalNotification(notification("a", NSDate::date().dateByAddingTimeInterval(10)));
  center.start();
  EXPECT_EQ(center.scheduledLocalNotifications().size(), 1u);
}

}  // namespace
