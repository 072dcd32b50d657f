#pragma once
// Where a row's open swipe actions sit: at the trailing end of the row, the first action outermost,
// each kActionWidth points wide. Drawing and input both place them by this.
#include <vector>

#include "platform/uikit/CGGeometry.h"

class RowActionLayout {
 public:
  static constexpr CGFloat kActionWidth = 80;
  // The rectangles of `count` actions on a row at `rowRect`, in the same coordinates, in the
  // order of the actions.
  static std::vector<CGRect> actionRects(CGRect rowRect, size_t count);
};
