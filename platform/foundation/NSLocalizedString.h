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

// A text that names a thing on its first line and explains it on the lines after: a list row
// shows the name alone (the first line), the screen the thing opens the whole text.
inline std::string NSLocalizedTitle(const std::string& key) {
  std::string text = NSLocalizedString(key);
  if (auto end = text.find('\n'); end != std::string::npos) text.erase(end);
  return text;
}

// The text of a "...Format" key with its "%@" placeholders filled in. Arguments are substituted as
// text: a "%d" or "%@" inside an argument stays as it is.
template <class... Args>
std::string NSLocalizedStringWithFormat(const std::string& key, const Args&... args) {
  return stringWithFormat(NSLocalizedString(key), args...);
}
