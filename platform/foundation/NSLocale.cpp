/*
 * Answers locale questions through ICU, using an identifier that comes from a test override or,
 * without one, from the environment. The override sits in a function-local static behind a mutex,
 * so readers on any thread see a whole value. An autoupdating locale keeps no identifier of its
 * own. Every accessor goes through localeIdentifier(), so such a locale follows a later
 * setCurrentForTesting. Number symbols are built fresh on each call and fall back to ASCII
 * characters when ICU fails.
 */
#include "platform/foundation/NSLocale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& currentOverride() {
  static std::optional<std::string> id;
  return id;
}

// A new DecimalFormatSymbols is built per call; when ICU reports a failure, the caller's ASCII
// fallback is returned instead of a symbol.
std::string symbol(const std::string& identifier, icu::DecimalFormatSymbols::ENumberFormatSymbol which,
                    const char* fallback) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icusupport::localeFor(identifier), status);
  if (icusupport::failed(status, "number symbols of " + identifier)) return fallback;
  return icusupport::toUtf8(symbols.getConstSymbol(which));
}

}  // namespace

NSLocale NSLocale::currentLocale() {
  {
    std::lock_guard lock(overrideMutex());
    // The override is copied while the lock is held, and the environment is read after the lock is
    // released.
    if (currentOverride()) return NSLocale(*currentOverride());
  }
  return NSLocale(identifierFromEnvironment());
}

NSLocale NSLocale::autoupdatingCurrentLocale() {
  // The empty identifier is never read while autoupdating_ is set, because localeIdentifier()
  // skips identifier_.
  NSLocale locale("");
  locale.autoupdating_ = true;
  return locale;
}

std::string NSLocale::localeIdentifier() const {
  // currentLocale() never returns an autoupdating locale, so this asks for the current identifier
  // only once and cannot recurse.
  return autoupdating_ ? currentLocale().localeIdentifier() : identifier_;
}

void NSLocale::setCurrentForTesting(const std::string& identifier) {
  {
    std::lock_guard lock(overrideMutex());
    if (identifier.empty())
      currentOverride().reset();
    else
      currentOverride() = identifier;
  }
  // The notification is posted after the lock is released. An observer that calls currentLocale()
  // therefore does not lock the non-recursive mutex a second time.
  NSNotificationCenter::defaultCenter().postNotificationName(NSCurrentLocaleDidChangeNotification);
}

std::string NSLocale::identifierFromEnvironment() {
  std::string value;
  // LC_ALL wins over LANG, and a variable that is set but empty counts as unset.
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  // Everything from the first '.' or '@' is cut off: "de_DE.UTF-8@euro" becomes "de_DE". With
  // neither character, find_first_of gives npos and the whole value stays.
  value = value.substr(0, value.find_first_of(".@"));
  // No variable, or "C.UTF-8" (cut to "C"), gives "en_US_POSIX".
  if (value.empty() || value == "C" || value == "POSIX") return "en_US_POSIX";
  return value;
}

std::string NSLocale::languageCode() const { return icusupport::localeFor(localeIdentifier()).getLanguage(); }

std::string NSLocale::countryCode() const { return icusupport::localeFor(localeIdentifier()).getCountry(); }

std::string NSLocale::displayNameForLocaleIdentifier(const std::string& identifier) const {
  const icu::Locale shown = icusupport::localeFor(identifier);
  // Both an empty identifier and one ICU marks bogus come back unchanged.
  if (shown.isBogus() || identifier.empty()) return identifier;
  icu::UnicodeString name;
  shown.getDisplayName(icusupport::localeFor(localeIdentifier()), name);
  // When ICU gives no name, the identifier itself is returned instead of "".
  return name.isEmpty() ? identifier : icusupport::toUtf8(name);
}

bool NSLocale::isRightToLeft() const { return icusupport::localeFor(localeIdentifier()).isRightToLeft(); }

std::string NSLocale::minusSign() const {
  return symbol(localeIdentifier(), icu::DecimalFormatSymbols::kMinusSignSymbol, "-");
}

std::string NSLocale::decimalSeparator() const {
  return symbol(localeIdentifier(), icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, ".");
}

std::string NSLocale::groupingSeparator() const {
  return symbol(localeIdentifier(), icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, ",");
}
