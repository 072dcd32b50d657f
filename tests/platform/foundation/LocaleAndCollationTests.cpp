/*
 * Checks locale, time zone and collation behaviour against fixed expected text. The current locale
 * and default time zone come from the environment unless a PinnedLocale is alive; the tests scope
 * each PinnedLocale in a block so its destructor restores the environment's values before the
 * assertions that follow. Some tests set LC_ALL, LANG or TZ directly and put back the saved values
 * afterwards, so later tests still see en_US and UTC. Comparison results are checked both pairwise
 * and through a small sorting helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedCompare.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/platform/foundation/PinnedLocale.h"

namespace {

TEST(Locale, CurrentLocaleComesFromTheEnvironmentUnlessPinned) {
  EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), "en_US");  // LC_ALL=en_US.UTF-8 in tests
  int changes = 0;
  // The returned token has to stay alive until the end of the test, or the observer would stop
  // counting before the pinned locale is restored.
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      NSCurrentLocaleDidChangeNotification, [&](const NSNotification&) { ++changes; });
  {
    // The test expects two change notifications in all: one when this object pins de_DE and one
    // when its destructor restores the environment's locale.
    PinnedLocale pinned("de_DE", "Europe/Berlin");
    EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), "de_DE");
    EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "Europe/Berlin");
  }
  EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), "en_US");
  // After the restore, the default time zone falls back to the environment's zone, which is UTC
  // under the test main.
  EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "UTC");
  EXPECT_EQ(changes, 2);
}

TEST(Locale, AutoupdatingLocaleFollowsTheCurrentOneAndAFixedOneStays) {
  // The autoupdating locale is expected to answer with whatever locale is current at each call,
  // while the copy taken from currentLocale keeps en_US.
  const NSLocale autoupdating = NSLocale::autoupdatingCurrentLocale();
  const NSLocale fixed = NSLocale::currentLocale();
  {
    PinnedLocale pinned("de_DE", "Europe/Berlin");
    EXPECT_EQ(autoupdating.localeIdentifier(), "de_DE");
    EXPECT_EQ(autoupdating.decimalSeparator(), ",");
    EXPECT_EQ(autoupdating.displayNameForLocaleIdentifier("en_US"), "Englisch (Vereinigte Staaten)");
    EXPECT_EQ(fixed.localeIdentifier(), "en_US");
    EXPECT_EQ(fixed.decimalSeparator(), ".");
    // Equality is checked against a freshly built de_DE locale, so an autoupdating locale compares
    // equal to the locale that is current at the moment of comparison.
    EXPECT_EQ(autoupdating, NSLocale("de_DE"));
  }
  EXPECT_EQ(autoupdating.localeIdentifier(), "en_US");
}

// Each case gives LC_ALL, LANG and the expected identifier. A non-empty LC_ALL wins over LANG, the
// encoding and modifier suffixes are dropped ("fr_FR.UTF-8@euro" gives "fr_FR"), and C, POSIX or
// nothing at all give en_US_POSIX.
TEST(Locale, EnvironmentIdentifiersAreCleanedUp) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"", "de_DE.UTF-8", "de_DE"},
      {"fr_FR.UTF-8@euro", "de_DE.UTF-8", "fr_FR"},
      {"C", "de_DE", "en_US_POSIX"},
      {"", "POSIX", "en_US_POSIX"},
      {"", "", "en_US_POSIX"},
  };
  const std::string savedAll = getenv("LC_ALL"), savedLang = getenv("LANG");
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(NSLocale::identifierFromEnvironment(), c.expected) << c.lcAll << " / " << c.lang;
  }
  // Both variables are restored so the other tests see the environment they started with.
  setenv("LC_ALL", savedAll.c_str(), 1);
  setenv("LANG", savedLang.c_str(), 1);
}

TEST(Locale, NamesDirectionAndNumberSymbols) {
  struct Case {
    const char* id;
    bool rightToLeft;
    const char* decimal;
    const char* displayNameOfGerman;
  } cases[] = {
      {"en_US", false, ".", "German (Germany)"},
      {"de_DE", false, ",", "Deutsch (Deutschland)"},
      {"ar_EG", true, "\xD9\xAB", nullptr},  // ARABIC DECIMAL SEPARATOR
      {"he_IL", true, ".", nullptr},
  };
  for (const auto& c : cases) {
    const NSLocale locale(c.id);
    EXPECT_EQ(locale.isRightToLeft(), c.rightToLeft) << c.id;
    EXPECT_EQ(locale.decimalSeparator(), c.decimal) << c.id;
    // A null expected name skips the display-name check for that locale.
    if (c.displayNameOfGerman) {
      EXPECT_EQ(locale.displayNameForLocaleIdentifier("de_DE"), c.displayNameOfGerman);
    }
  }
  EXPECT_EQ(NSLocale("en_US").minusSign(), "-");
  EXPECT_EQ(NSLocale("sv_SE").minusSign(), "\xE2\x88\x92");
  EXPECT_EQ(NSLocale("de_DE").languageCode(), "de");
  EXPECT_EQ(NSLocale("de_DE").countryCode(), "DE");
}

TEST(TimeZone, NamesOffsetsAndDaylightSaving) {
  // Looking up an unknown zone name gives an empty optional instead of a zone.
  EXPECT_FALSE(NSTimeZone::timeZoneWithName("Mars/Olympus_Mons").has_value());
  ASSERT_TRUE(NSTimeZone::timeZoneWithName("Europe/Berlin").has_value());
  const NSTimeZone berlin("Europe/Berlin");
  // The two instants lie 120 days apart; the test expects Berlin to be at +3600 seconds for the
  // first and at +7200 seconds with daylight saving for the second.
  const NSDate winter(1773483342.0), summer(1773483342.0 + 120 * 86400.0);
  EXPECT_EQ(berlin.secondsFromGMTForDate(winter), 3600);
  EXPECT_EQ(berlin.secondsFromGMTForDate(summer), 7200);
  EXPECT_FALSE(berlin.isDaylightSavingTimeForDate(winter));
  EXPECT_TRUE(berlin.isDaylightSavingTimeForDate(summer));
  // -16200 seconds is minus four and a half hours; a zone made from a fixed offset reports that
  // offset whatever the date.
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-16200).secondsFromGMTForDate(winter), -16200);

  const std::string savedTz = getenv("TZ");
  // A leading colon, a full zoneinfo path and a bare name in TZ are all expected to resolve to the
  // same zone name.
  for (const char* tz : {":Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"}) {
    setenv("TZ", tz, 1);
    EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "Europe/Berlin") << tz;
  }
  setenv("TZ", savedTz.c_str(), 1);
}

// Takes the names by value and sorts the copy, so the caller's list is left as it was. An element
// goes before another only when compare reports ascending, which gives std::sort a strict
// ordering; names that compare as the same end up in an unspecified order.
std::vector<std::string> sorted(std::vector<std::string> names,
                                 NSComparisonResult (*compare)(std::string_view, std::string_view)) {
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return compare(a, b) == NSOrderedAscending; });
  return names;
}

TEST(Collation, StandardCompareSortsNumbersByValueAndIgnoresCase) {
  const std::vector<std::string> expected = {"take 1", "Take 2", "take 9", "Take 10", "Take 100"};
  // Numeric runs compare by value, so "Take 2" sorts before "Take 10" and "Take 100", and
  // differences in letter case alone do not decide the order.
  EXPECT_EQ(sorted({"Take 100", "take 9", "Take 10", "take 1", "Take 2"}, localizedStandardCompare), expected);
  EXPECT_EQ(localizedStandardCompare("Memo", "memo"), NSOrderedSame);
  EXPECT_EQ(localizedStandardCompare("file2.m4a", "file10.m4a"), NSOrderedAscending);
  // Plain localized comparison is digit by digit.
  EXPECT_EQ(localizedCompare("Take 10", "Take 2"), NSOrderedAscending);
}

TEST(Collation, CaseAndAccentsFollowTheLocaleRules) {
  struct Case {
    const char* a;
    const char* b;
    NSComparisonResult plain, caseInsensitive;
  } cases[] = {
      {"apple", "Apple", NSOrderedAscending, NSOrderedSame},
      {"apple", "Banana", NSOrderedAscending, NSOrderedAscending},  // not byte order ("B" < "a")
      {"\xC3\xA9t\xC3\xA9", "ete", NSOrderedDescending, NSOrderedDescending},  // accents still count
      {"e\xCC\x81", "\xC3\xA9", NSOrderedSame, NSOrderedSame},      // canonical equivalents
      {"\xC3\x84pfel", "Zebra", NSOrderedAscending, NSOrderedAscending},  // Ä sorts with A in German
  };
  // The pin lasts for the whole loop, so every case is compared under German rules.
  PinnedLocale pinned("de_DE", "UTC");
  for (const auto& c : cases) {
    EXPECT_EQ(localizedCompare(c.a, c.b), c.plain) << c.a << " / " << c.b;
    EXPECT_EQ(localizedCaseInsensitiveCompare(c.a, c.b), c.caseInsensitive) << c.a << " / " << c.b;
  }
}

// Under Swedish rules the same "Ä" that sorts with A in German sorts after Z.
TEST(Collation, SwedishSortsAeAfterZ) {
  PinnedLocale pinned("sv_SE", "UTC");
  EXPECT_EQ(localizedCompare("\xC3\x84pple", "Zebra"), NSOrderedDescending);
}

}  // namespace
