/*
 * Validates UTF-8 by hand and leaves everything else to ICU, converting to a UTF-16 UnicodeString
 * and back. ASCII input takes fast paths that skip ICU. Invalid UTF-8 passes through normalisation
 * unchanged and is compared only by its bytes. Both prefix cuts share one walk over
 * grapheme-cluster boundaries that keeps the longest prefix a length test accepts; they differ
 * only in that test.
 */
#include "platform/foundation/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/IcuSupport.h"
#include "platform/foundation/NSLocale.h"

namespace {

using icusupport::failed;
using icusupport::toUnicode;
using icusupport::toUtf8;

// Length of the well-formed sequence starting at `i`, or 0 when the bytes there are malformed.
size_t sequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  // The caller guarantees i < s.size(). lo and hi bound only the second byte; every later byte
  // must be 80..BF. Example: E0 80 80 is rejected at its second byte, while E2 82 AC answers 3.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 fall outside every lead range and answer 0, since they can only begin overlong
  // two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, so nothing is read past the end.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

const icu::Normalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (failed(status, "NFC normaliser")) return nullptr;
  return n;
}

// Grapheme-cluster boundaries of a UTF-16 text, as offsets in code units (0 and the end included).
std::vector<int32_t> clusterBoundaries(const icu::UnicodeString& text) {
  std::vector<int32_t> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (failed(status, "character break iterator") || !it) {
    // Fall back to code-point boundaries so that at least no surrogate pair is split.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) out.push_back(i);
    out.push_back(text.length());
    return out;
  }
  it->setText(text);
  // first() answers 0 and the walk ends at the text's length, so both ends are in the list, as
  // prefixByClusters expects.
  for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
  return out;
}

template <class Fits>
std::string prefixByClusters(std::string_view text, Fits fits) {
  const icu::UnicodeString u = toUnicode(text);
  const std::vector<int32_t> bounds = clusterBoundaries(u);
  // Boundaries ascend, so the first one that fails ends the search. best stays 0, giving an empty
  // result, when even the first cluster does not fit.
  int32_t best = 0;
  for (int32_t b : bounds) {
    if (!fits(u, b)) break;
    best = b;
  }
  return toUtf8(u.tempSubString(0, best));
}

std::string caseMapped(std::string_view text, const std::string& localeIdentifier, bool upper) {
  const std::string id = localeIdentifier.empty() ? NSLocale::currentLocale().localeIdentifier() : localeIdentifier;
  icu::UnicodeString u = toUnicode(text);
  const icu::Locale locale = icusupport::localeFor(id);
  if (upper)
    u.toUpper(locale);
  else
    u.toLower(locale);
  return toUtf8(u);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // NFC leaves ASCII unchanged, so two different all-ASCII texts can never normalise to the same
  // string.
  if (isAscii(a) && isAscii(b)) return false;
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  return normalizedNFC(a) == normalizedNFC(b);
}

std::string normalizedNFC(std::string_view text) {
  if (isAscii(text) || !isValidUtf8(text)) return std::string(text);
  const icu::Normalizer2* n = nfc();
  if (!n) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(toUnicode(text), status);
  // On any ICU failure the input comes back as it was rather than partly normalised.
  if (failed(status, "NFC normalisation")) return std::string(text);
  return toUtf8(out);
}

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = sequenceLength(text, i);
    // Example: "a€😀" is 1 + 3 + 4 bytes and counts 1 + 1 + 2 = 4 units. A malformed byte (n == 0)
    // counts 1 and advances one byte.
    units += (n == 4) ? 2 : 1;
    i += n == 0 ? 1 : n;
  }
  return units;
}

std::string prefixWithUtf16Length(std::string_view text, size_t maxUnits) {
  // In ASCII one byte is one UTF-16 unit, so a plain substring already has the right length.
  if (isAscii(text)) return std::string(text.substr(0, maxUnits));
  return prefixByClusters(text, [&](const icu::UnicodeString&, int32_t end) {
    return static_cast<size_t>(end) <= maxUnits;
  });
}

std::string prefixWithByteLength(std::string_view text, size_t maxBytes) {
  if (isAscii(text)) return std::string(text.substr(0, maxBytes));
  // Walk the boundaries keeping a running UTF-8 size of the prefix.
  size_t bytes = 0;
  int32_t counted = 0;
  return prefixByClusters(text, [&](const icu::UnicodeString& u, int32_t end) {
    while (counted < end) {
      const UChar32 c = u.char32At(counted);
      // This is the UTF-8 size of each code point; a surrogate pair read by char32At counts once
      // as 4.
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      counted = u.moveIndex32(counted, 1);
    }
    return bytes <= maxBytes;
  });
}

std::string uppercaseString(std::string_view text, const std::string& localeIdentifier) {
  return caseMapped(text, localeIdentifier, true);
}

std::string lowercaseString(std::string_view text, const std::string& localeIdentifier) {
  return caseMapped(text, localeIdentifier, false);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  const icu::UnicodeString u = toUnicode(text);
  int32_t begin = 0, end = u.length();
  while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
  // Steps back one code point at a time, so a trailing surrogate pair is tested as one character.
  while (end > begin) {
    const int32_t prev = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(prev))) break;
    end = prev;
  }
  // Valid input with nothing trimmed is returned as its own bytes. Anything else is re-encoded
  // from the UTF-16 copy.
  if (begin == 0 && end == u.length() && isValidUtf8(text)) return std::string(text);
  return toUtf8(u.tempSubStringBetween(begin, end));
}

std::u16string toUtf16(std::string_view utf8) {
  const icu::UnicodeString u = toUnicode(utf8);
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string fromUtf16(std::u16string_view utf16) {
  return toUtf8(icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size())));
}
