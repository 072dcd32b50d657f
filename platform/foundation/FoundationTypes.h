#pragma once
// Scalar types shared by the foundation classes: signed and unsigned machine integers, the result
// of a three-way comparison, and a range of indexes.
#include <cstdint>
#include <limits>

using NSInteger = int64_t;
using NSUInteger = uint64_t;

inline constexpr NSInteger NSNotFound = std::numeric_limits<NSInteger>::max();

enum NSComparisonResult : int { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

struct NSRange {
  NSInteger location = NSNotFound;
  NSInteger length = 0;
  bool operator==(const NSRange&) const = default;
};
