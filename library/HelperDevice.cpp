// Helper: the device tests, the shared folder and identifiers.
#include "library/Helper.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUUID.h"

// FIXME: the device tests read UIDevice and UIScreen once the interface layer offers them.
std::string Helper::deviceName() const { return NSBundle::mainBundle().deviceModel(); }
bool Helper::isPad() const { return false; }
bool Helper::isPadPro() const { return false; }
bool Helper::hasReceiver() const { return false; }
float Helper::osVersion() const { return 0; }

std::string Helper::importURL() const {
  std::string path = MurmelioPaths::importDirectory();
  createDirectoryAtPathIfNotExists(path);  // logged; the path is answered all the same
  return path;
}

std::string Helper::generateUUID() const { return NSUUID::UUID().UUIDString(); }
