// Property lists as read from settings, Properties.plist and read.plist: any bytes are parsed, and
// whatever reads as a value is written in both formats and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlistValue value = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (value.isNone()) return 0;
  for (auto format : {PropertyList::Format::Binary, PropertyList::Format::XML}) {
    std::string bytes;
    if (!PropertyList::serialize(value, format, bytes)) continue;
    // What this program wrote itself must read back.
    if (PropertyList::parse(bytes).isNone()) std::abort();
  }
  return 0;
}
