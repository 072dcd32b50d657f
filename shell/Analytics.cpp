/*
 * Configures the shared analytics client once per process from the bundle's Analytics.plist. The
 * client stays disabled unless the file is a dictionary whose "Enabled" entry reads as true.
 */
#include "shell/Analytics.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"

Analytics& Analytics::shared() {
  static Analytics* analytics = new Analytics;  // never freed, as the client lives for the process
  return *analytics;
}

void Analytics::start() {
  if (started_) return;
  // Set before reading, so a missing or malformed file also counts as started and is neither
  // retried nor logged again.
  started_ = true;
  auto path = NSBundle::mainBundle().pathForResource("Analytics", "plist");
  if (!path) {
    NSLog("No analytics configuration in the bundle: analytics stay off");
    return;
  }
  PlistValue config = PropertyList::readFile(*path);
  const PlistDictionary* entries = config.dictionaryValue();
  if (!entries) {
    NSLog("The analytics configuration %@ is not a dictionary: analytics stay off", *path);
    return;
  }
  auto it = entries->find("Enabled");
  // A missing key or a value with no boolean reading leaves the client disabled.
  enabled_ = it != entries->end() && it->second.boolValue().value_or(false);
}
