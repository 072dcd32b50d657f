#include "platform/foundation/IcuSupport.h"

#include "platform/foundation/NSLog.h"

namespace icusupport {

bool failed(UErrorCode status, std::string_view what) {
  if (U_SUCCESS(status)) return false;
  NSLog("%@: %@", what, u_errorName(status));
  return true;
}

icu::Locale localeFor(const std::string& identifier) {
  // ICU reads "" as its own default locale, which follows the process environment; the root
  // locale must be asked for by name so that "" means the same thing everywhere in this layer.
  if (identifier.empty()) return icu::Locale::getRoot();
  return icu::Locale::createCanonical(identifier.c_str());
}

}  // namespace icusupport
