/*
 * Supplies "now" as seconds since 1970, taken from a test provider when one is installed and
 * otherwise from the system clock.
 */
#include "platform/foundation/NSDate.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex& providerMutex() {
  static std::mutex m;
  return m;
}
std::function<double()>& provider() {
  static std::function<double()> p;
  return p;
}
}  // namespace

NSDate NSDate::date() {
  {
    std::lock_guard lock(providerMutex());
    // The provider runs while the lock is held, so replacing it waits for running calls.
    if (provider()) return NSDate(provider()());
  }
  using namespace std::chrono;
  return NSDate(duration<double>(system_clock::now().time_since_epoch()).count());
}

double NSDate::timeIntervalSinceNow() const { return t_ - date().t_; }

void NSDate::setNowProviderForTesting(std::function<double()> p) {
  std::lock_guard lock(providerMutex());
  provider() = std::move(p);
}
