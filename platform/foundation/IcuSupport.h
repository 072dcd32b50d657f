#pragma once
// Internal glue between the foundation classes and ICU: UTF-8 <-> UTF-16 conversion and the one
// place where an ICU error code is turned into a log line. Not for use outside platform/foundation.
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <string>
#include <string_view>

namespace icusupport {

inline icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

inline std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// True (after logging "<what>: <ICU error name>") when `status` is a failure; warnings pass.
bool failed(UErrorCode status, std::string_view what);

icu::Locale localeFor(const std::string& identifier);

}  // namespace icusupport
