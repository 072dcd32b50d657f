/*
 * Fills the whole rect being drawn with the current tint colour.
 */
#include "shell/LineView.h"

#include "platform/uikit/UIGraphics.h"

void LineView::drawRect(CGRect rect) {
  tintColor().setFill();
  UIRectFill(rect);
}
