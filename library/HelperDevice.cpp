// FIXME: temporary until the device, UUID and group container pieces land.
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "platform/foundation/Random.h"
#include <cstdio>
std::string Helper::deviceName() const { return "Linux"; }
bool Helper::isPad() const { return false; }
bool Helper::isPadPro() const { return false; }
bool Helper::hasReceiver() const { return false; }
float Helper::osVersion() const { return 0; }
std::string Helper::importURL() const { std::string p = LibraryFiles::libraryFolder() + "/../group/Import"; createDirectoryAtPathIfNotExists(p); return p; }
std::string Helper::generateUUID() const {
  char buf[40]; uint32_t a = Random::next(), b = Random::next(), c = Random::next(), d = Random::next();
  snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%04X%08X", a, b >> 16, (b & 0xFFFF), c >> 16, c & 0xFFFF, d);
  return buf;
}
