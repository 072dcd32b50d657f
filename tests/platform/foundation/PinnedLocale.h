#pragma once
// Pins the current locale and default time zone for the lifetime of the object, then returns both
// to the environment (en_US, UTC under the test main).
#include <string>

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

class PinnedLocale {
 public:
  PinnedLocale(const std::string& locale, const std::string& zone) {
    NSLocale::setCurrentForTesting(locale);
    NSTimeZone::setDefaultForTesting(zone);
  }
  ~PinnedLocale() {
    NSLocale::setCurrentForTesting("");
    NSTimeZone::setDefaultForTesting("");
  }
  PinnedLocale(const PinnedLocale&) = delete;
  PinnedLocale& operator=(const PinnedLocale&) = delete;
};
