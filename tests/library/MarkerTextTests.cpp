// The markers text: line format, sorting, the names it refuses, and how it shares the comment
// with a note of the file's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/MarkerText.h"

namespace {

// Goes through the setters, so names get the same cleaning that namesLoseColonsAndLineBreaks
// checks; the default leaves no name at all.
MarkerItem marker(double time, std::optional<std::string> name = std::nullopt) {
  MarkerItem m;
  m.setTime(time);
  m.setName(name);
  return m;
}

using Expected = std::vector<std::pair<double, std::optional<std::string>>>;

// The size ASSERT stops the loop before it can index past the shorter list. Names compare exactly,
// so nullopt and "" differ.
void expectMarkers(const std::vector<MarkerItem>& got, const Expected& want, const std::string& why) {
  ASSERT_EQ(got.size(), want.size()) << why;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].time(), want[i].first) << why << " #" << i;
    EXPECT_EQ(got[i].name(), want[i].second) << why << " #" << i;
  }
}

}  // namespace

TEST(MarkerText, formatsOneLinePerMarkerAscendingWithThreeDecimals) {
  struct Case {
    std::vector<MarkerItem> markers;
    std::string text;
  };
  // Lines are sorted ascending, rounded to three decimals with no trailing newline: 1.23456 gives
  // "1.235", and 7200.0004 gives "7200.000".
  const std::vector<Case> cases{
      {{marker(65), marker(12.5, "Chorus")}, "12.500:Chorus\n65.000"},
      {{}, ""},
      {{marker(0)}, "0.000"},
      {{marker(1.23456, "")}, "1.235"},  // an empty name writes no ":"
      {{marker(3, "b"), marker(1, "a"), marker(2)}, "1.000:a\n2.000\n3.000:b"},
      {{marker(7200.0004, "Zwölf Töne")}, "7200.000:Zwölf Töne"},
  };
  // Each case is copied because cases is const, while format reorders the vector it gets, as the
  // next test shows.
  for (Case c : cases) EXPECT_EQ(MarkerText::format(c.markers), c.text);
}

TEST(MarkerText, formattingSortsTheCallersListInPlaceKeepingEqualTimesInOrder) {
  std::vector<MarkerItem> markers{marker(9, "late"), marker(2, "first"), marker(2, "second"), marker(0.5)};
  MarkerText::format(markers);
  // The two markers at time 2 keep their input order, so the sort must be stable.
  expectMarkers(markers, {{0.5, std::nullopt}, {2, "first"}, {2, "second"}, {9, "late"}}, "sorted");
}

TEST(MarkerText, formatTimeIgnoresTheProcessLocale) {
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The pointer setlocale returns may be overwritten by the next call, so it is copied first.
  std::string saved = old ? old : "C";
  // Both locales use a comma as decimal separator. If neither is installed, the check runs under
  // the current locale.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(MarkerText::formatTime(12.5), "12.500");
  // Restored so that later tests in the process keep their numeric locale.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(MarkerItem, namesLoseColonsAndLineBreaks) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
      {"A:B", "AB"},
      {"::", ""},
      {"two\nlines", "twolines"},
      {"crlf\r\nend", "crlfend"},
      {"sep\u2028para\u2029nel\u0085x", "sepparanelx"},
      {"Zwölf: Töne", "Zwölf Töne"},
      {std::nullopt, std::nullopt},
  };
  // Absent stays absent, while "::" becomes an empty name.
  for (const auto& [in, out] : cases) {
    MarkerItem m;
    m.setName(in);
    EXPECT_EQ(m.name(), out) << (in ? *in : "null");
  }
}

TEST(MarkerText, aNameWithBreaksOrColonsStillRoundTripsAsOneMarker) {
  std::vector<MarkerItem> markers{marker(4, "Verse:1\n10.000:Injected")};
  std::string text = MarkerText::format(markers);
  // With the colon and newline stripped, "10.000:" cannot start a line of its own, so parsing
  // yields one marker.
  EXPECT_EQ(text, "4.000:Verse110.000Injected");
  expectMarkers(MarkerText::parse(text), {{4, "Verse110.000Injected"}}, text);
}

TEST(MarkerText, parsesLinesAndDropsThoseWithoutAPositiveTime) {
  struct Case {
    std::optional<std::string> text;
    Expected markers;
  };
  // Only lines with a time above zero survive, even 1e-16 is dropped, and results come out sorted.
  // Leading spaces are accepted, only the text up to a second colon is the name, a trailing "\r"
  // is stripped, "2:" gives an empty name rather than none, and 1e400, inf and nan are dropped.
  const std::vector<Case> cases{
      {std::nullopt, {}},
      {"", {}},
      {"12.500:Chorus\n65.000", {{12.5, "Chorus"}, {65, std::nullopt}}},
      {"65.000\n12.500:Chorus", {{12.5, "Chorus"}, {65, std::nullopt}}},
      {"0.000\n-3.000:neg\n0.0000000000000001", {}},
      {"abc:def\n:5\n5:ok", {{5, "ok"}}},
      {"  7.5:a:b", {{7.5, "a"}}},
      {"\n\n3.000\n\n", {{3, std::nullopt}}},
      {"1.235:x\r", {{1.235, "x"}}},
      {"2:", {{2, ""}}},
      {"1e400\ninf:x\nnan\n.5:half", {{0.5, "half"}}},
  };
  for (const Case& c : cases) {
    // Quoting tells an empty text apart from a null one in failure messages.
    std::string why = c.text ? "\"" + *c.text + "\"" : "null";
    expectMarkers(MarkerText::parse(c.text), c.markers, why);
  }
}

TEST(MarkerText, timesSurviveARoundTripToAThousandth) {
  std::vector<MarkerItem> markers{marker(1.23456, "a"), marker(0.0004), marker(3600.9996)};
  // 0.0004 is written as 0.000, which parse drops, and 3600.9996 rounds up to 3601.000.
  expectMarkers(MarkerText::parse(MarkerText::format(markers)), {{1.235, "a"}, {3601.0, std::nullopt}},
                "0.0004 rounds to 0.000 and is dropped");
}

TEST(MarkerText, mergeKeepsTheFilesOwnNoteAndReplacesOldMarkers) {
  struct Case {
    std::string markerLines;
    std::optional<std::string> existing;
    std::string merged;
  };
  // Marker lines come first, then the file's other lines in their order. Old marker lines are
  // removed even when parse would drop them; "Take 3: good" stays because its head is no number.
  const std::vector<Case> cases{
      {"5.000:A", std::nullopt, "5.000:A"},
      {"5.000:A", "", "5.000:A"},
      {"5.000:A", "Recorded live\n12.000:Old\nsecond note", "5.000:A\nRecorded live\nsecond note"},
      {"", "Recorded live\n12.000:Old", "Recorded live"},
      {"", "0.000\n3.000", ""},  // every line is a marker line, dropped or not
      {"1.000", "Take 3: good", "1.000\nTake 3: good"},
  };
  for (const Case& c : cases) {
    std::string merged = MarkerText::merge(c.markerLines, c.existing);
    EXPECT_EQ(merged, c.merged);
    // The foreign note never shows up as markers, and the new markers read back unchanged.
    auto expected = MarkerText::parse(c.markerLines);
    auto got = MarkerText::parse(merged);
    ASSERT_EQ(got.size(), expected.size()) << merged;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i].time(), expected[i].time());
  }
}
