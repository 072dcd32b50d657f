/*
 * Wraps libuuid: random generation, parsing of the 36-character text form and upper-case printing.
 */
#include "platform/foundation/NSUUID.h"

#include <uuid/uuid.h>

NSUUID NSUUID::UUID() {
  NSUUID u;
  uuid_generate_random(u.bytes_.data());
  return u;
}

std::optional<NSUUID> NSUUID::fromString(const std::string& text) {
  if (text.size() != 36) return std::nullopt;
  NSUUID u;
  if (uuid_parse(text.c_str(), u.bytes_.data()) != 0) return std::nullopt;
  return u;
}

std::string NSUUID::UUIDString() const {
  // 36 characters plus the terminating NUL.
  char text[37];
  uuid_unparse_upper(bytes_.data(), text);
  return text;
}
