/*
 * Forwards both views unchanged to canonicallyEqual, adding no normalisation of its own.
 */
#include "library/StringEqualBugFixes.h"

#include "platform/foundation/UnicodeText.h"

bool fixedIsEqualToString(std::string_view receiver, std::string_view other) {
  return canonicallyEqual(receiver, other);
}
