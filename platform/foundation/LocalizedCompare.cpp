/*
 * Compares UTF-8 texts with ICU collation in the current locale, at three strengths chosen by the
 * public wrappers. Each call reads the locale identifier, then takes a cached collator for that
 * locale and kind, or builds one, under a single mutex. The cache gains an entry for each new
 * locale and kind and is never emptied. When no collator can be built, or a comparison fails, the
 * texts are ordered by their bytes instead.
 */
#include "platform/foundation/LocalizedCompare.h"

#include <unicode/coll.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/NSLocale.h"

namespace {

// Plain keeps ICU's default strength. The other two lower it to secondary, and Standard also turns
// on numeric collation.
enum class Kind { Plain, CaseInsensitive, Standard };

// A configured collator is immutable and ICU allows concurrent compare() calls on it.
const icu::Collator* collator(Kind kind) {
  static std::mutex mutex;
  // Never destroyed: threads still sorting while the process exits keep using it.
  static auto& cache = *new std::map<std::pair<std::string, Kind>, std::unique_ptr<icu::Collator>>;
  const std::string id = NSLocale::currentLocale().localeIdentifier();
  std::lock_guard lock(mutex);
  // operator[] inserts an empty slot for a new (locale, kind) pair. A failed build resets the
  // slot, so the next call tries again.
  auto& slot = cache[{id, kind}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(icusupport::localeFor(id), status));
    if (icusupport::failed(status, "collator for " + id) || !slot) {
      slot.reset();
      return nullptr;
    }
    // The three setters share status, so the single check after them catches a failure in any of
    // them.
    slot->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (kind != Kind::Plain) slot->setStrength(icu::Collator::SECONDARY);
    if (kind == Kind::Standard) slot->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (icusupport::failed(status, "collator attributes")) {
      slot.reset();
      return nullptr;
    }
  }
  return slot.get();
}

NSComparisonResult compare(Kind kind, std::string_view a, std::string_view b) {
  const icu::Collator* c = collator(kind);
  UErrorCode status = U_ZERO_ERROR;
  // A null collator skips ICU. The UCOL_EQUAL placeholder is never returned, because the byte
  // fallback below takes over.
  const UCollationResult r =
      c ? c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                         icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status)
        : UCOL_EQUAL;
  if (!c || icusupport::failed(status, "collation")) {
    // Byte order keeps sorting total and deterministic when ICU is unusable.
    const int byBytes = a.compare(b);
    return byBytes < 0 ? NSOrderedAscending : byBytes > 0 ? NSOrderedDescending : NSOrderedSame;
  }
  return r == UCOL_LESS ? NSOrderedAscending : r == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame;
}

}  // namespace

NSComparisonResult localizedCompare(std::string_view a, std::string_view b) { return compare(Kind::Plain, a, b); }

NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  return compare(Kind::CaseInsensitive, a, b);
}

NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
  return compare(Kind::Standard, a, b);
}
