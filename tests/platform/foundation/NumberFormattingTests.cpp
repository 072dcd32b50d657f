/*
 * Tests number formatting, byte-count formatting and the locale-independent number text helpers
 * against expected strings. Each formatter gets its locale explicitly with setLocale, except in
 * the test that checks that a formatter built while a PinnedLocale is alive takes that locale. The
 * table tests build a fresh formatter for every case, so settings from one case cannot carry into
 * the next. The parsing tests expect a whole-string match or no value at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/NSByteCountFormatter.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/NumberText.h"
#include "tests/platform/foundation/PinnedLocale.h"

namespace {

// Expected between the number and the percent sign in the German percent case.
const std::string kNbsp = "\xC2\xA0";

struct NumberCase {
  const char* locale;
  NSNumberFormatterStyle style;
  // -1 makes the loop skip the matching setter, so only cases that ask for digits change them.
  int minDigits, maxDigits;  // -1 keeps the style's default
  double value;
  std::string expected;
};

TEST(NumberFormatter, StylesDigitsAndSeparatorsPerLocale) {
  const NumberCase cases[] = {
      {"en_US", NSNumberFormatterStyle::None, -1, -1, 1234567, "1234567"},
      {"en_US", NSNumberFormatterStyle::None, -1, -1, -42, "-42"},
      {"en_US", NSNumberFormatterStyle::None, -1, -1, 2.5, "2"},  // half to even
      {"en_US", NSNumberFormatterStyle::Decimal, -1, -1, 1234.5, "1,234.5"},
      {"en_US", NSNumberFormatterStyle::Decimal, -1, -1, 0.85, "0.85"},
      {"en_US", NSNumberFormatterStyle::Decimal, -1, -1, 1.23456, "1.235"},  // at most three digits
      {"en_US", NSNumberFormatterStyle::Decimal, -1, -1, 1, "1"},
      {"de_DE", NSNumberFormatterStyle::Decimal, -1, -1, 1234.5, "1.234,5"},
      {"en_US", NSNumberFormatterStyle::Decimal, 2, 2, 1, "1.00"},
      {"en_US", NSNumberFormatterStyle::Decimal, 2, 2, 0.125, "0.12"},
      {"de_DE", NSNumberFormatterStyle::Decimal, 2, 2, 1.5, "1,50"},
      {"en_US", NSNumberFormatterStyle::Percent, -1, -1, 0.25, "25%"},
      {"de_DE", NSNumberFormatterStyle::Percent, -1, -1, 0.5, "50" + kNbsp + "%"},
      {"sv_SE", NSNumberFormatterStyle::None, -1, -1, -7, "\xE2\x88\x92" "7"},  // U+2212
  };
  for (const auto& c : cases) {
    NSNumberFormatter f;
    f.setLocale(NSLocale(c.locale));
    f.setNumberStyle(c.style);
    if (c.minDigits >= 0) f.setMinimumFractionDigits(c.minDigits);
    if (c.maxDigits >= 0) f.setMaximumFractionDigits(c.maxDigits);
    // The locale and value are printed with each failure so a wrong table row can be identified.
    EXPECT_EQ(f.stringFromNumber(c.value), c.expected) << c.locale << " " << c.value;
  }
}

// int64 max and min cannot be held exactly by a double, so stringFromInteger has to format the
// integer itself for these digits to come out.
TEST(NumberFormatter, IntegersStayExactBeyondDoublePrecision) {
  NSNumberFormatter f;
  f.setLocale(NSLocale("en_US"));
  EXPECT_EQ(f.stringFromInteger(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(f.stringFromInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(NumberFormatter, ParsesLocalizedTextCompletelyOrNotAtAll) {
  NSNumberFormatter de;
  de.setLocale(NSLocale("de_DE"));
  de.setNumberStyle(NSNumberFormatterStyle::Decimal);
  EXPECT_EQ(de.numberFromString("1.234,5"), 1234.5);
  EXPECT_EQ(de.numberFromString("-0,25"), -0.25);
  // An empty string, non-numeric text and trailing characters all give an empty optional, not a
  // partial number.
  for (const char* bad : {"", "abc", "1,5x", "12 apples"}) EXPECT_FALSE(de.numberFromString(bad).has_value()) << bad;
}

TEST(NumberFormatter, CurrentLocaleIsTakenAtConstruction) {
  PinnedLocale pinned("de_DE", "UTC");
  NSNumberFormatter f;
  f.setNumberStyle(NSNumberFormatterStyle::Decimal);
  // The formatter is created while de_DE is pinned, so it keeps the comma even though no locale
  // was set on it.
  EXPECT_EQ(f.stringFromNumber(0.5), "0,5");
  EXPECT_EQ(f.decimalSeparator(), ",");
}

// Memory style counts in steps of 1024. 0 bytes reads "Zero KB" in English but "0 KB" in German;
// counts under 1024 stay in bytes with a group separator, as in "1,023 bytes".
TEST(ByteCountFormatter, MemoryStyleTable) {
  struct Case {
    uint64_t bytes;
    const char* en;
    std::string de;
  } cases[] = {
      {0, "Zero KB", "0 KB"},
      {1, "1 byte", "1 byte"},
      {512, "512 bytes", "512 bytes"},
      {1023, "1,023 bytes", "1.023 bytes"},
      {1024, "1 KB", "1 KB"},
      {1536, "1.5 KB", "1,5 KB"},
      {10 * 1024 + 51, "10 KB", "10 KB"},                 // 10.0498 KB rounds to 10
      {1048575, "1 MB", "1 MB"},                          // rounds up into the next unit
      {1048576, "1 MB", "1 MB"},
      {5 * 1048576 + 734003, "5.7 MB", "5,7 MB"},
      {1536ull * 1048576, "1.5 GB", "1,5 GB"},
      {1288490189ull, "1.2 GB", "1,2 GB"},                // 1.19999 GiB
      {1342177280ull * 1024, "1.25 TB", "1,25 TB"},       // 1.25 TiB
      {std::numeric_limits<uint64_t>::max(), "16 EB", "16 EB"},
  };
  for (const auto& c : cases) {
    NSByteCountFormatter en, de;
    en.setLocale(NSLocale("en_US"));
    de.setLocale(NSLocale("de_DE"));
    EXPECT_EQ(en.stringFromByteCount(c.bytes), c.en) << c.bytes;
    EXPECT_EQ(de.stringFromByteCount(c.bytes), c.de) << c.bytes;
  }
  // File style counts in steps of 1000: 1500 bytes give 1.5 KB and 1000000 bytes give exactly 1
  // MB.
  NSByteCountFormatter file(NSByteCountFormatterCountStyle::File);
  file.setLocale(NSLocale("en_US"));
  EXPECT_EQ(file.stringFromByteCount(1500), "1.5 KB");
  EXPECT_EQ(file.stringFromByteCount(1000000), "1 MB");
}

TEST(NumberText, IsLocaleIndependentAndStrict) {
  // The German pin shows that these helpers ignore the current locale: only the dot is accepted as
  // decimal separator.
  PinnedLocale pinned("de_DE", "UTC");
  EXPECT_EQ(parseDouble("2.5"), 2.5);
  EXPECT_EQ(parseDouble(" -0.125\n"), -0.125);
  EXPECT_EQ(parseDouble("+1e3"), 1000.0);
  EXPECT_EQ(parseInteger("42"), 42);
  EXPECT_EQ(parseInteger("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  for (const char* bad : {"", "  ", "2,5", "1.5x", "1 000"}) EXPECT_FALSE(parseDouble(bad).has_value()) << bad;
  // 9223372036854775808 is one more than the int64 maximum, so it must fail instead of wrapping;
  // hexadecimal and fractional text fail as well.
  for (const char* bad : {"", "1.5", "0x10", "9223372036854775808", "12a"})
    EXPECT_FALSE(parseInteger(bad).has_value()) << bad;
  EXPECT_EQ(printDouble(0.1), "0.1");
  EXPECT_EQ(printDouble(2.5, 2), "2.50");
  EXPECT_EQ(printDouble(-1234567.891, 1), "-1234567.9");
  // Printing and parsing back have to give the same double, so printDouble writes enough digits to
  // round-trip 1/3 exactly.
  EXPECT_EQ(parseDouble(printDouble(1.0 / 3.0)), 1.0 / 3.0);
}

}  // namespace
