#pragma once
// Unicode helpers over UTF-8 std::string: canonical equality, normalisation, UTF-16 lengths and
// cuts that never split a user-perceived character, case mapping, trimming and validation.
//
// Invalid UTF-8 is never "repaired" into equality: functions that compare or normalise treat a
// text that is not valid UTF-8 as opaque bytes (see each function). All functions are thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

// Canonical (NFC) equality: a precomposed "é" equals "e" + U+0301; case and width still differ.
// When either side is not valid UTF-8 the texts are equal only when their bytes are identical, so
// two different malformed names never compare equal through replacement characters.
bool canonicallyEqual(std::string_view a, std::string_view b);

// NFC form of the text; a text that is not valid UTF-8 is returned unchanged.
std::string normalizedNFC(std::string_view text);

// Number of UTF-16 code units the text occupies (a character above U+FFFF counts 2). Malformed
// bytes count one unit each, as they would after replacement.
size_t utf16Length(std::string_view text);

// The longest prefix that fits in `maxUnits` UTF-16 code units, resp. `maxBytes` bytes, ending on a
// grapheme-cluster boundary: a base letter keeps its combining marks, an emoji sequence (with
// joiners, modifiers or flags) stays whole, a surrogate pair is never split. A cluster that does
// not fit is left out entirely. Malformed bytes come back as U+FFFD.
std::string prefixWithUtf16Length(std::string_view text, size_t maxUnits);
std::string prefixWithByteLength(std::string_view text, size_t maxBytes);

// Case mapping with the rules of a locale ("tr" maps "i" to "İ"); "" is the current locale.
std::string uppercaseString(std::string_view text, const std::string& localeIdentifier = "");
std::string lowercaseString(std::string_view text, const std::string& localeIdentifier = "");

// Removes white space and line breaks (Unicode White_Space: blanks, tabs, NBSP, U+2028 ...) at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view text);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
