#include "platform/foundation/UnicodeText.h"

#include <gtest/gtest.h>

namespace {

const std::string kPrecomposedE = "\xC3\xA9";   // U+00E9
const std::string kDecomposedE = "e\xCC\x81";   // e + U+0301
const std::string kThumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // U+1F44D U+1F3FF
const std::string kFamily =  // man ZWJ woman ZWJ girl: one cluster of 8 UTF-16 units
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";

TEST(UnicodeText, CanonicalEqualityIgnoresNormalisationFormButNotCaseOrWidth) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Caf" + kPrecomposedE, "Caf" + kDecomposedE, true},
      {"Ren" + kDecomposedE + "e.m4a", "Ren" + kPrecomposedE + "e.m4a", true},
      {"\xC3\x85", "A\xCC\x8A", true},          // Å vs A + ring
      {"\xE2\x84\xAB", "\xC3\x85", true},       // ANGSTROM SIGN is canonically Å
      {"Abc", "abc", false},                    // case differs
      {"A", "\xEF\xBC\xA1", false},             // fullwidth A is only compatibility-equivalent
      {"e", kDecomposedE, false},               // a mark is not ignorable
      {"", "", true},
      {"\xFF", "\xFE", false},                  // two malformed texts never meet via U+FFFD
      {"\xFF", "\xFF", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(normalizedNFC(kDecomposedE), kPrecomposedE);
}

TEST(UnicodeText, Utf16LengthCountsSurrogatePairsTwice) {
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {
      {"", 0}, {"abc", 3}, {kPrecomposedE, 1}, {kDecomposedE, 2}, {"\xE2\x82\xAC", 1},  // €
      {kThumbsUpDark, 4}, {kFamily, 8}, {kFlagDE, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(UnicodeText, CutsNeverSplitAUserPerceivedCharacter) {
  struct Case {
    std::string text;
    size_t limit;
    std::string byUnits, byBytes;
  } cases[] = {
      {"abcdef", 3, "abc", "abc"},
      {"ab" + kThumbsUpDark + "c", 3, "ab", "ab"},                // pair would be split
      {"ab" + kThumbsUpDark + "c", 6, "ab" + kThumbsUpDark, "ab"},  // 4 units fit, 8 bytes don't
      {"ab" + kThumbsUpDark + "c", 7, "ab" + kThumbsUpDark + "c", "ab"},
      {"x" + kDecomposedE + "y", 2, "x", "x"},                    // e keeps its accent
      {"x" + kDecomposedE + "y", 3, "x" + kDecomposedE, "x"},  // the accent takes two bytes
      {"x" + kDecomposedE + "y", 4, "x" + kDecomposedE + "y", "x" + kDecomposedE},
      {kFamily + "!", 7, "", ""},                                 // first cluster does not fit
      {kFlagDE + kFlagDE, 6, kFlagDE, ""},
      {kFlagDE + kFlagDE, 8, kFlagDE + kFlagDE, kFlagDE},
      {"short", 100, "short", "short"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefixWithUtf16Length(c.text, c.limit), c.byUnits) << c.text << " @" << c.limit;
    EXPECT_EQ(prefixWithByteLength(c.text, c.limit), c.byBytes) << c.text << " @" << c.limit;
  }
}

TEST(UnicodeText, ValidatesUtf8Strictly) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {kPrecomposedE + kThumbsUpDark, true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"a\x80z", false},            // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
}

TEST(UnicodeText, CaseMappingFollowsTheLocale) {
  EXPECT_EQ(uppercaseString("stra\xC3\x9F" "e", "de_DE"), "STRASSE");
  EXPECT_EQ(uppercaseString("istanbul", "tr_TR"), "\xC4\xB0STANBUL");
  EXPECT_EQ(uppercaseString("istanbul", "en_US"), "ISTANBUL");
  EXPECT_EQ(lowercaseString("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(UnicodeText, TrimsUnicodeWhitespaceAndLineBreaksAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  name \n", "name"},
      {"\t\r\nname", "name"},
      {"\xC2\xA0name\xE2\x80\xA8", "name"},  // NBSP and LINE SEPARATOR
      {"\xE3\x80\x80" "a b\xE2\x80\x83", "a b"},  // ideographic space, em space; inner blank kept
      {" \n\t ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.out);
}

TEST(UnicodeText, Utf16RoundTrip) {
  const std::string text = "a" + kPrecomposedE + kThumbsUpDark;
  const std::u16string u = toUtf16(text);
  EXPECT_EQ(u.size(), utf16Length(text));
  EXPECT_EQ(fromUtf16(u), text);
}

}  // namespace
