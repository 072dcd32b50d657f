/*
 * Holds one process-wide description of the machine. The constructor reads the host name and
 * kernel release, and currentDevice returns a single static instance. The proximity and
 * orientation setters post notifications only on real changes.
 */
#include "platform/uikit/UIDevice.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"

UIDevice::UIDevice() : model_(NSBundle::mainBundle().deviceModel()) {
  char host[256] = {};
  // Passing size - 1 leaves the zeroed last byte as a terminator. A failed or empty host name
  // takes the fixed fallback name.
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) name_ = host;
  else name_ = "Murmelio";
  utsname u{};
  if (uname(&u) == 0) systemVersion_ = u.release;
}

UIDevice& UIDevice::currentDevice() {
  static UIDevice device;
  return device;
}

void UIDevice::setProximityMonitoringEnabled(bool enabled) {
  proximityMonitoringEnabled_ = enabled && hasProximitySensor_;
  // Turning monitoring off clears the reading without posting a notification.
  if (!proximityMonitoringEnabled_) proximityState_ = false;
}

void UIDevice::setHasProximitySensor(bool has) {
  hasProximitySensor_ = has;
  if (!has) setProximityMonitoringEnabled(false);
}

void UIDevice::setProximityState(bool close) {
  if (!proximityMonitoringEnabled_ || close == proximityState_) return;
  proximityState_ = close;
  NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceProximityStateDidChangeNotification);
}

void UIDevice::setOrientation(UIDeviceOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification);
}

// Assigns a newly constructed device, so the host name and release are read again.
void UIDevice::resetForTesting() { *this = UIDevice(); }
