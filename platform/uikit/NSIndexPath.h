#pragma once
// A row's address in a table: section and row. A value type; "no index path" is an empty
// std::optional<NSIndexPath>.
#include <compare>
#include <string>

#include "platform/foundation/FoundationTypes.h"

struct NSIndexPath {
  NSInteger section = 0;
  NSInteger row = 0;

  static NSIndexPath indexPathForRow(NSInteger row, NSInteger inSection) { return {inSection, row}; }

  // Ordered by section, then row, the order rows appear in a table.
  auto operator<=>(const NSIndexPath&) const = default;
  bool operator==(const NSIndexPath&) const = default;

  std::string description() const {
    return "{" + std::to_string(section) + ", " + std::to_string(row) + "}";
  }
};
