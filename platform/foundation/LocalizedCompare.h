#pragma once
// Locale-aware ordering of texts for sorting names (ICU collation in the current locale).
//   localizedCompare                  case and accents count ("a" < "A" < "b")
//   localizedCaseInsensitiveCompare   case does not count, accents do
//   localizedStandardCompare          the file-manager order: case-insensitive, and digit runs compare
//                                     by value ("Take 2" < "Take 10")
// Texts that collate alike but differ (e.g. in case under a case-insensitive compare) are NSOrderedSame.
// Collators are built once per locale and kind; all functions are thread-safe.
#include <string_view>

#include "platform/foundation/FoundationTypes.h"

NSComparisonResult localizedCompare(std::string_view a, std::string_view b);
NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);
