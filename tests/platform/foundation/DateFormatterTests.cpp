/*
 * Tests NSDateFormatter at the pinned instant kNow: templates resolved into each locale's own
 * pattern, date and time styles, relative day words, fixed patterns, strict parsing and use from
 * several threads. formatterIn() sets the locale and zone explicitly, so every expected string
 * depends only on the case data. The relative words read the virtual clock, which
 * RunLoop::main().advance() moves.
 */
#include "platform/foundation/NSDateFormatter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "tests/platform/foundation/PinnedLocale.h"
#include "tests/support/TestSupport.h"

namespace {

// A day in plain seconds; in the UTC cases it always matches one calendar day, because UTC has no
// daylight saving change.
constexpr double kDay = 86400;
const NSDate kNow(testsupport::kPinnedNow);  // Saturday 2026-03-14 10:15:42 UTC

NSDateFormatter formatterIn(const std::string& locale, const std::string& zone = "UTC") {
  NSDateFormatter f;
  f.setLocale(NSLocale(locale));
  f.setTimeZone(NSTimeZone(zone));
  return f;
}

// A template names fields only; the locale decides their order and punctuation. The de_DE pattern
// for yyyyMMMdd, for example, is "dd. MMM yyyy". HH asks for a 24-hour clock, so en_US also prints
// 10:15.
TEST(DateFormatter, TemplatesBecomeTheLocalesOwnOrder) {
  struct Case {
    const char* templ;
    const char* en;
    const char* de;
  } cases[] = {
      {"yyyyMMMdd", "Mar 14, 2026", "14. M\xC3\xA4rz 2026"},
      {"yyyyMMM", "Mar 2026", "M\xC3\xA4rz 2026"},
      {"MMMM d", "March 14", "14. M\xC3\xA4rz"},
      {"EEEE", "Saturday", "Samstag"},
      {"HH:mm", "10:15", "10:15"},
      {"ss", "42", "42"},
  };
  for (const auto& c : cases) {
    NSDateFormatter en = formatterIn("en_US"), de = formatterIn("de_DE");
    en.setLocalizedDateFormatFromTemplate(c.templ);
    de.setLocalizedDateFormatFromTemplate(c.templ);
    EXPECT_EQ(en.stringFromDate(kNow), c.en) << c.templ;
    EXPECT_EQ(de.stringFromDate(kNow), c.de) << c.templ;
  }
  EXPECT_EQ(NSDateFormatter::dateFormatFromTemplate("yyyyMMMdd", NSLocale("de_DE")), "dd. MMM yyyy");
}

// The template is resolved against the current locale at the moment it is set, so f keeps the
// en_US pattern after the switch, while a formatter set up afterwards gets the de_DE one.
TEST(DateFormatter, TemplateIsResolvedOnceAndKeptWhenTheLocaleChanges) {
  PinnedLocale pinned("en_US", "UTC");
  NSDateFormatter f;
  f.setLocalizedDateFormatFromTemplate("yyyyMMMdd");
  NSLocale::setCurrentForTesting("de_DE");
  EXPECT_EQ(f.stringFromDate(kNow), "Mar 14, 2026");
  NSDateFormatter made_later;
  made_later.setLocalizedDateFormatFromTemplate("yyyyMMMdd");
  EXPECT_EQ(made_later.stringFromDate(kNow), "14. M\xC3\xA4rz 2026");
}

// The Berlin case shows 11:15 because CET is one hour ahead of UTC. With both styles None the
// result is an empty string.
TEST(DateFormatter, StylesFollowLocaleAndTimeZone) {
  struct Case {
    const char* locale;
    const char* zone;
    NSDateFormatterStyle date, time;
    const char* expected;
  } cases[] = {
      {"en_US", "UTC", NSDateFormatterStyle::Medium, NSDateFormatterStyle::None, "Mar 14, 2026"},
      {"en_US", "UTC", NSDateFormatterStyle::None, NSDateFormatterStyle::Short, "10:15\xE2\x80\xAF" "AM"},
      {"de_DE", "Europe/Berlin", NSDateFormatterStyle::Short, NSDateFormatterStyle::Short, "14.03.26, 11:15"},
      {"de_DE", "UTC", NSDateFormatterStyle::Long, NSDateFormatterStyle::None, "14. M\xC3\xA4rz 2026"},
      {"en_US", "America/Los_Angeles", NSDateFormatterStyle::Full, NSDateFormatterStyle::None,
       "Saturday, March 14, 2026"},
      {"en_US", "UTC", NSDateFormatterStyle::None, NSDateFormatterStyle::None, ""},
  };
  for (const auto& c : cases) {
    NSDateFormatter f = formatterIn(c.locale, c.zone);
    f.setDateStyle(c.date);
    f.setTimeStyle(c.time);
    EXPECT_EQ(f.stringFromDate(kNow), c.expected) << c.locale << " " << c.zone;
  }
}

// Each offset is counted from 10:15:42 UTC: -10 h lands at 00:15:42 on the same day and -10.5 h at
// 23:45:42 the day before. In Tokyo (+09:00) now is 19:15 on the 14th, so +14 h is 09:15 on the
// 15th. German has a word for two days ago, while English falls back to the medium date.
TEST(DateFormatter, RelativeFormattingNamesDaysAroundThePinnedNow) {
  struct Case {
    const char* locale;
    const char* zone;
    double offset;
    NSDateFormatterStyle time;
    const char* expected;
  } cases[] = {
      {"en_US", "UTC", 0, NSDateFormatterStyle::None, "Today"},
      {"en_US", "UTC", -kDay, NSDateFormatterStyle::None, "Yesterday"},
      {"en_US", "UTC", kDay, NSDateFormatterStyle::None, "Tomorrow"},
      {"en_US", "UTC", -2 * kDay, NSDateFormatterStyle::None, "Mar 12, 2026"},  // English has no word
      {"de_DE", "UTC", -2 * kDay, NSDateFormatterStyle::None, "Vorgestern"},
      {"de_DE", "UTC", -kDay, NSDateFormatterStyle::None, "Gestern"},
      {"de_DE", "UTC", -3 * kDay, NSDateFormatterStyle::None, "11.03.2026"},
      {"en_US", "UTC", -10 * 3600, NSDateFormatterStyle::None, "Today"},     // 00:15 the same day
      {"en_US", "UTC", -10.5 * 3600, NSDateFormatterStyle::None, "Yesterday"},  // 23:45 the day before
      {"en_US", "Asia/Tokyo", 14 * 3600, NSDateFormatterStyle::None, "Tomorrow"},  // 09:15 JST on the 15th
      {"en_US", "UTC", -kDay, NSDateFormatterStyle::Short, "Yesterday, 10:15\xE2\x80\xAF" "AM"},
  };
  for (const auto& c : cases) {
    NSDateFormatter f = formatterIn(c.locale, c.zone);
    f.setDateStyle(NSDateFormatterStyle::Medium);
    f.setTimeStyle(c.time);
    f.setDoesRelativeDateFormatting(true);
    EXPECT_EQ(f.stringFromDate(kNow.dateByAddingTimeInterval(c.offset)), c.expected)
        << c.locale << " " << c.zone << " " << c.offset;
  }
}

TEST(DateFormatter, RelativeWordsMoveWithTheVirtualClock) {
  NSDateFormatter f = formatterIn("en_US");
  f.setDateStyle(NSDateFormatterStyle::Medium);
  f.setDoesRelativeDateFormatting(true);
  EXPECT_EQ(f.stringFromDate(kNow), "Today");
  // The same instant becomes "Yesterday" once the clock has moved a day, so the relative word is
  // worked out again on each call.
  RunLoop::main().advance(kDay);
  EXPECT_EQ(f.stringFromDate(kNow), "Yesterday");
}

TEST(DateFormatter, FixedPatternsAndTheLastSetterWins) {
  NSDateFormatter f = formatterIn("de_DE");
  // Whichever setter ran last decides the output: a date style replaces a fixed pattern, and
  // dateFormat() then returns the style's pattern.
  f.setDateFormat("cccccc");
  EXPECT_EQ(f.stringFromDate(kNow), "Sa.");
  f.setDateFormat("d");
  EXPECT_EQ(f.stringFromDate(kNow), "14");
  EXPECT_EQ(f.dateFormat(), "d");
  f.setDateStyle(NSDateFormatterStyle::Short);  // a style replaces the pattern
  EXPECT_EQ(f.stringFromDate(kNow), "14.03.26");
  EXPECT_EQ(f.dateFormat(), "dd.MM.yy");
}

// Parsing uses the formatter's zone: 11:15:42 in Berlin is kNow at 10:15:42 UTC.
TEST(DateFormatter, ParsesWhatItFormatsAndRejectsTheRest) {
  NSDateFormatter f = formatterIn("en_US", "Europe/Berlin");
  f.setDateFormat("yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(f.stringFromDate(kNow), "2026-03-14 11:15:42");
  const auto parsed = f.dateFromString("2026-03-14 11:15:42");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, kNow);
  // The whole string must match the pattern, so empty, partial or trailing input, out-of-range
  // fields and words all fail.
  for (const char* bad : {"", "2026-03-14", "2026-03-14 11:15:42 trailing", "2026-13-40 99:99:99", "yesterday"})
    EXPECT_FALSE(f.dateFromString(bad).has_value()) << bad;
}

// Four threads share one formatter, each shifted by t days. Each thread counts mismatches in its
// own slot, so the counters are never shared.
TEST(DateFormatter, OneFormatterServesSeveralThreads) {
  NSDateFormatter f = formatterIn("en_US");
  f.setLocalizedDateFormatFromTemplate("yyyyMMMdd");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        if (f.stringFromDate(kNow.dateByAddingTimeInterval(t * kDay)) != "Mar " + std::to_string(14 + t) + ", 2026")
          ++wrong[t];
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
