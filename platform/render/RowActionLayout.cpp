/*
 * Lays the actions out leftwards from the row's right edge, each kActionWidth wide and as tall as
 * the row.
 */
#include "platform/render/RowActionLayout.h"

std::vector<CGRect> RowActionLayout::actionRects(CGRect rowRect, size_t count) {
  std::vector<CGRect> rects;
  CGFloat right = CGRectGetMaxX(rowRect);
  for (size_t i = 0; i < count; ++i) {
    right -= kActionWidth;
    rects.push_back({{right, rowRect.origin.y}, {kActionWidth, rowRect.size.height}});
  }
  return rects;
}
