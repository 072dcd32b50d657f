#pragma once
// Looking up user-visible texts in the string table (resources/Localizable.plist).
#include <string>
#include <string_view>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/StringFormat.h"

// The text for `key`; the key itself when the table has none.
inline std::string NSLocalizedString(const std::string& key) {
  return NSBundle::mainBundle().localizedStringForKey(key);
}

// The text of a "...Format" key with its "%@" placeholders filled in. Arguments are substituted as
// text: a "%d" or "%@" inside an argument stays as it is.
template <class... Args>
std::string NSLocalizedStringWithFormat(const std::string& key, const Args&... args) {
  return stringWithFormat(NSLocalizedString(key), args...);
}
