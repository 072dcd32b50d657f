/*
 * Draws a tinted callout with a downward arrow and holds a centred white time label. drawRect
 * builds the outline from the rect and fills it through a gradient whose two stops are both the
 * tint, so the fill is flat. It then adds an inner shadow by filling an even-odd ring that is
 * shifted out of view; only the ring's shadow falls back inside the clipped outline.
 * layoutSubviews places the label from the bounds' height.
 */
#include "screens/ClipperBubble.h"

#include <cmath>

#include "library/UIAppearance.h"
#include "platform/uikit/CGPath.h"

std::shared_ptr<ClipperBubble> ClipperBubble::create(CGRect frame) {
  auto bubble = std::make_shared<ClipperBubble>(frame);
  auto& label = bubble->timeLabel_;
  label = std::make_shared<UILabel>(CGRectZero);
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextColor(UIColor::whiteColor());
  label->setFont(UIFont::fontWithName(UIAppearance::shared().timeFontName(), 14));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setAdjustsFontSizeToFitWidth(true);
  bubble->setOpaque(false);
  bubble->addSubview(label);
  return bubble;
}

// For width 100: (100 − 11) × 0.51724 + 0.5 = 46.53, floored to 46, so the 11-point arrow spans x
// 46 to 57.
double ClipperBubble::arrowBoxX(double width) { return std::floor((width - 11) * 0.51724 + 0.5); }

void ClipperBubble::layoutSubviews() {
  CGSize s = bounds().size;
  // The label is inset 5 points on each side. Under 38 points high it sits at the top; at height
  // 50 it sits at y = (50 − 26) / 3 = 8.
  timeLabel_->setFrame(CGRectMake(5, s.height < 38 ? 0 : (s.height - 26) / 3, s.width - 10, 23));
}

void ClipperBubble::drawRect(CGRect rect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  double y0 = rect.origin.y, y1 = CGRectGetMaxY(rect);
  // ay = y1 − 9, so the arrow's base corners at ay + 1.5 lie on the body's bottom edge at y1 −
  // 7.5, and its tip at ay + 8 is 1 point above the rect's bottom.
  double ay = y0 + rect.size.height - 9;
  // The outline, moved `dx` points across.
  auto makeOutline = [&](double dx) {
    // The path runs from the top of the right edge down that side, along the bottom to the arrow,
    // out to its tip and back, then up the left side and across the top, with rounded corners.
    double x0 = rect.origin.x + dx, x1 = CGRectGetMaxX(rect) + dx, ax = rect.origin.x + arrowBoxX(rect.size.width) + dx;
    auto outline = CGPathCreateMutable();
    CGPathMoveToPoint(outline, nullptr, x1 - 0.5, y0 + 4.5);
    CGPathAddLineToPoint(outline, nullptr, x1 - 0.5, y1 - 11.5);
    CGPathAddCurveToPoint(outline, nullptr, x1 - 0.5, y1 - 9.29, x1 - 2.29, y1 - 7.5, x1 - 4.5, y1 - 7.5);
    CGPathAddLineToPoint(outline, nullptr, ax + 10.64, ay + 1.5);
    CGPathAddLineToPoint(outline, nullptr, ax + 5.5, ay + 8);
    CGPathAddLineToPoint(outline, nullptr, ax + 0.36, ay + 1.5);
    CGPathAddLineToPoint(outline, nullptr, x0 + 4.5, y1 - 7.5);
    CGPathAddCurveToPoint(outline, nullptr, x0 + 2.29, y1 - 7.5, x0 + 0.5, y1 - 9.29, x0 + 0.5, y1 - 11.5);
    CGPathAddLineToPoint(outline, nullptr, x0 + 0.5, y0 + 4.5);
    CGPathAddCurveToPoint(outline, nullptr, x0 + 0.5, y0 + 2.29, x0 + 2.29, y0 + 0.5, x0 + 4.5, y0 + 0.5);
    CGPathAddLineToPoint(outline, nullptr, x1 - 4.5, y0 + 0.5);
    CGPathAddCurveToPoint(outline, nullptr, x1 - 2.29, y0 + 0.5, x1 - 0.5, y0 + 2.29, x1 - 0.5, y0 + 4.5);
    CGPathCloseSubpath(outline);
    return outline;
  };
  auto outline = makeOutline(0);
  UIColor tint = UIAppearance::shared().tintColor();
  CGRect box = CGPathGetBoundingBox(outline);

  CGContextSaveGState(c);
  CGContextAddPath(c, outline);
  CGContextClip(c);
  // The gradient spans the outline's bounding box top to bottom; the clip above confines it to the
  // outline.
  CGContextDrawLinearGradient(c, CGGradientCreateWithColors({tint, tint}, {0, 1}), {CGRectGetMidX(box), CGRectGetMinY(box)},
                              {CGRectGetMidX(box), CGRectGetMaxY(box)}, 0);
  CGContextRestoreGState(c);

  // Inner shadow: an even-odd ring around the outline, moved out of sight, casts its shadow back
  // into the clipped outline.
  const double blur = 0.5;
  CGSize offset{0, 1.5};
  // For a 100 × 40 box at the origin: growing by 0.5, moving up 1.5 and uniting with the box gives
  // (−0.5, −2, 101, 42); growing 1 more gives (−1.5, −3, 103, 44), so shift is 103.
  CGRect border = CGRectInset(CGRectUnion(CGRectOffset(CGRectInset(box, -blur, -blur), -offset.width, -offset.height), box), -1, -1);
  double shift = std::round(border.size.width);
  CGContextSaveGState(c);
  CGContextAddPath(c, outline);
  CGContextClip(c);
  // The ring is drawn shift points to the left. A shadow offset of shift + 0.1 brings its shadow
  // back over the outline, and 1.6 down darkens the inside of the top edge.
  CGContextSetShadowWithColor(c, {shift + 0.1, 1.6}, blur, &tint);
  CGContextBeginPath(c);
  CGContextAddRect(c, CGRectOffset(border, -shift, 0));
  CGContextAddPath(c, makeOutline(-shift));
  UIColor grey = UIColor::grayColor();
  CGContextSetFillColorWithColor(c, grey);
  // Even-odd filling of the rectangle plus the moved outline paints only the ring between them.
  // The grey fill lies outside the clip, so only the tinted shadow shows.
  CGContextEOFillPath(c);
  CGContextRestoreGState(c);
}
