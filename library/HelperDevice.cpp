// Helper: the device tests, the shared folder and identifiers.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "library/Helper.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NumberText.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

// The local root is named after the device model; library keys start with that name, so it is the
// bundle's fixed value rather than whatever the machine reports.
std::string Helper::deviceName() const { return NSBundle::mainBundle().deviceModel(); }

bool Helper::isPad() const { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

bool Helper::isPadPro() const {
  CGRect bounds = UIScreen::mainScreen().bounds();
  double longer = std::max(bounds.size.width, bounds.size.height);
  return isPad() && std::fabs(longer - 1366.0) < DBL_EPSILON;
}

bool Helper::hasReceiver() const {
  const UIDevice& device = UIDevice::currentDevice();
  return device.userInterfaceIdiom() == UIUserInterfaceIdiom::Phone && device.model().rfind("iPod", 0) != 0;
}

// The system version read as a number: "10.3.1" reads as 10.3.
float Helper::osVersion() const {
  const std::string& version = UIDevice::currentDevice().systemVersion();
  size_t firstDot = version.find('.');
  size_t secondDot = firstDot == std::string::npos ? std::string::npos : version.find('.', firstDot + 1);
  return static_cast<float>(parseDouble(version.substr(0, secondDot)).value_or(0));
}

std::string Helper::importURL() const {
  std::string path = MurmelioPaths::importDirectory();
  createDirectoryAtPathIfNotExists(path);  // logged; the path is answered all the same
  return path;
}

std::string Helper::generateUUID() const { return NSUUID::UUID().UUIDString(); }
