/*
 * Checks a locale-driven indexed collation: the section titles each locale gives, with "#" last,
 * which section a string falls into, a stable sort in the locale's order, the current collation
 * following a pinned locale, and index titles mapping to sections. The table-driven tests tag
 * failures with SCOPED_TRACE so the failing case shows in the report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UILocalizedIndexedCollation.h"
#include "tests/platform/foundation/PinnedLocale.h"

namespace {

// A negative section cast to size_t wraps to a huge value, so it fails the EXPECT_LT as well and
// at() throws instead of reading out of range.
std::string sectionTitleOf(const UILocalizedIndexedCollation& collation, const std::string& text) {
  const NSInteger section = collation.sectionForObject(text);
  EXPECT_GE(section, 0);
  EXPECT_LT(size_t(section), collation.sectionTitles().size());
  return collation.sectionTitles().at(size_t(section));
}

TEST(IndexedCollation, SectionsAreTheLocalesLettersThenOther) {
  struct Case {
    const char* locale;
    const char* first;
    const char* last;  // the last letter, before "#"
    size_t count;      // letters + "#"
  };
  // A count of 0 skips the size check, as for ru_RU. Otherwise the count is the letters plus one,
  // e.g. 26 + 1 = 27 for en_US and 29 + 1 = 30 for sv_SE.
  for (const Case& c : std::vector<Case>{{"en_US", "A", "Z", 27},
                                         {"sv_SE", "A", "Ö", 30},
                                         {"ru_RU", "А", "Я", 0},
                                         {"de-DE", "A", "Z", 27}}) {
    SCOPED_TRACE(c.locale);
    auto collation = UILocalizedIndexedCollation::collationForLocale(c.locale);
    const auto& titles = collation->sectionTitles();
    // Failing here ends the whole test and skips the later locales, since the next lines read
    // front() and index size() - 2.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front(), c.first);
    EXPECT_EQ(titles[titles.size() - 2], c.last);
    EXPECT_EQ(titles.back(), "#");
    if (c.count) {
      EXPECT_EQ(titles.size(), c.count);
    }
    EXPECT_EQ(collation->sectionIndexTitles(), titles);
  }
}

TEST(IndexedCollation, TextsFallIntoTheirLocalesSection) {
  struct Case {
    const char* locale;
    const char* text;
    const char* section;
  };
  for (const Case& c : std::vector<Case>{
           {"en_US", "English (United States)", "E"},
           {"en_US", "español", "E"},
           {"en_US", "Österreich", "O"},  // an accented letter joins its base letter in English
           {"sv_SE", "Österreich", "Ö"},  // ... but has a letter of its own in Swedish
           {"sv_SE", "Ångström", "Å"},
           {"en_US", "Русский", "#"},  // another script
           {"ru_RU", "Русский", "Р"},
           {"en_US", "1984", "#"},  // digits sort before the letters
           {"en_US", "", "#"},
           {"en_US", "zulu", "Z"},
       }) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.text);
    EXPECT_EQ(sectionTitleOf(*UILocalizedIndexedCollation::collationForLocale(c.locale), c.text), c.section);
  }
}

TEST(IndexedCollation, SortsWithTheLocalesOrderAndKeepsEqualTextsInPlace) {
  struct Row {
    std::string text;
    int id;
  };
  // The expected orders put apple before Apple and keep apple3 before apple6 as in the input. They
  // sort Ö with O in de_DE but after Z in sv_SE.
  const std::vector<Row> rows{{"Zulu", 1}, {"Österreich", 2}, {"apple", 3}, {"Oslo", 4}, {"Apple", 5}, {"apple", 6}};
  auto texts = [](const std::vector<Row>& sorted) {
    std::vector<std::string> out;
    for (const auto& r : sorted) out.push_back(r.text + std::to_string(r.id));
    return out;
  };
  auto key = [](const Row& r) -> const std::string& { return r.text; };
  EXPECT_EQ(texts(UILocalizedIndexedCollation::collationForLocale("de_DE")->sortedArrayFromArray(rows, key)),
            (std::vector<std::string>{"apple3", "apple6", "Apple5", "Oslo4", "Österreich2", "Zulu1"}));
  EXPECT_EQ(texts(UILocalizedIndexedCollation::collationForLocale("sv_SE")->sortedArrayFromArray(rows, key)),
            (std::vector<std::string>{"apple3", "apple6", "Apple5", "Oslo4", "Zulu1", "Österreich2"}));
}

TEST(IndexedCollation, CurrentCollationFollowsTheCurrentLocale) {
  {
    PinnedLocale pinned("ru_RU", "UTC");
    EXPECT_EQ(UILocalizedIndexedCollation::currentCollation()->sectionTitles().front(), "А");
  }
  // Expects the current collation to be built for the current locale again, not kept from the
  // ru_RU call inside the block.
  EXPECT_EQ(UILocalizedIndexedCollation::currentCollation()->sectionTitles().front(), "A");
}

TEST(IndexedCollation, IndexTitleMapsToItsSection) {
  auto collation = UILocalizedIndexedCollation::collationForLocale("en_US");
  // In en_US the index titles equal the section titles, so index 3 is section 3. Indexes below 0
  // or at the title count give NSNotFound.
  EXPECT_EQ(collation->sectionForSectionIndexTitleAtIndex(3), 3);
  EXPECT_EQ(collation->sectionForSectionIndexTitleAtIndex(-1), NSNotFound);
  EXPECT_EQ(collation->sectionForSectionIndexTitleAtIndex(NSInteger(collation->sectionTitles().size())), NSNotFound);
}

}  // namespace
