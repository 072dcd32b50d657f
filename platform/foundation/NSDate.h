#pragma once
// Wall-clock instants as seconds since 1970-01-01 UTC. "Now" is injectable so that tests pin it.
#include <functional>

class NSDate {
 public:
  NSDate() = default;
  explicit NSDate(double secondsSince1970) : t_(secondsSince1970) {}

  static NSDate date();  // now
  static NSDate dateWithTimeIntervalSince1970(double s) { return NSDate(s); }
  static NSDate distantPast() { return NSDate(-62135769600.0); }
  static NSDate distantFuture() { return NSDate(64092211200.0); }

  double timeIntervalSince1970() const { return t_; }
  double timeIntervalSinceNow() const;
  double timeIntervalSinceDate(const NSDate& other) const { return t_ - other.t_; }
  NSDate dateByAddingTimeInterval(double s) const { return NSDate(t_ + s); }

  auto operator<=>(const NSDate&) const = default;

  // Replaces the source of "now"; an empty function restores the system clock.
  static void setNowProviderForTesting(std::function<double()> provider);

 private:
  double t_ = 0;
};
