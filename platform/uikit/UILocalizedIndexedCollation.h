#pragma once
// The alphabetical sections of a list in the user's language, from ICU's alphabetic index: one
// section per index letter of the locale ("A" … "Z" in English, "А" … "Я" in Russian), then "#"
// for everything that sorts outside those letters (digits, symbols, other scripts). Texts are
// sorted with the locale's collator.
//
// Immutable once made; the instances for a locale are cached. Thread-safe.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FoundationTypes.h"

class UILocalizedIndexedCollation {
 public:
  // The collation of the user's current language (read at the call).
  static std::shared_ptr<UILocalizedIndexedCollation> currentCollation();
  // The collation of a locale identifier ("de_DE", "sv-SE"); "" is the root locale.
  static std::shared_ptr<UILocalizedIndexedCollation> collationForLocale(const std::string& localeIdentifier);

  explicit UILocalizedIndexedCollation(const std::string& localeIdentifier);
  ~UILocalizedIndexedCollation();

  const std::string& localeIdentifier() const { return locale_; }
  const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
  // The titles of the side index; the same as the section titles.
  const std::vector<std::string>& sectionIndexTitles() const { return sectionTitles_; }
  NSInteger sectionForSectionIndexTitleAtIndex(NSInteger indexTitleIndex) const;
  // The section a text belongs in (sectionForObject:collationStringSelector: with the text).
  NSInteger sectionForObject(std::string_view text) const;

  NSComparisonResult compare(std::string_view a, std::string_view b) const;
  // The array sorted by the text `key` gives for each element; equal texts keep their order.
  template <class T, class Key>
  std::vector<T> sortedArrayFromArray(std::vector<T> array, Key key) const {
    std::stable_sort(array.begin(), array.end(),
                     [&](const T& a, const T& b) { return compare(key(a), key(b)) == NSOrderedAscending; });
    return array;
  }

 private:
  struct Index;
  std::string locale_;
  std::vector<std::string> sectionTitles_;
  std::unique_ptr<Index> index_;
};
