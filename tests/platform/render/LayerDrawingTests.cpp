// Sublayers and animations as drawn: shape and text layers, partial strokes, and a view animation
// seen half way on the virtual clock.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIView.h"

namespace {

// Reads the pixel under a point given in points, scaling by the image's scale (at scale 2, point
// (14, 30) reads pixel (28, 60)), and returns the top byte of that pixel as an alpha from 0 to 1.
double alphaAt(const UIImage& image, double x, double y) {
  return ((image.CGImage()->pixel(int(x * image.scale()), int(y * image.scale())) >> 24) & 0xff) / 255.0;
}

// In view points the outer ellipse spans 10 to 50 and the inner one 20 to 40; x 14 lies only in
// the outer one, and x 30 lies in both, so even-odd leaves it unfilled.
TEST(LayerDrawing, ShapeLayerFillsItsPathByItsRuleAtItsFrame) {
  auto view = UIView::create(CGRectMake(0, 0, 60, 60));
  auto shape = CAShapeLayer::layer();
  shape->setFrame(CGRectMake(10, 10, 40, 40));
  auto path = CGPathCreateMutable();
  CGPathAddEllipseInRect(path, nullptr, CGRectMake(0, 0, 40, 40));
  CGPathAddEllipseInRect(path, nullptr, CGRectMake(10, 10, 20, 20));
  shape->setPath(path);
  shape->setFillColor(UIColor(1, 0, 0, 1));
  shape->setFillRule(kCAFillRuleEvenOdd);
  view->layer().addSublayer(shape);
  auto image = ViewRenderer::imageOfView(*view, 2);
  EXPECT_GT(alphaAt(*image, 14, 30), 0.9) << "ring, offset by the layer's frame";
  EXPECT_LT(alphaAt(*image, 30, 30), 0.1) << "even-odd hole";
  EXPECT_LT(alphaAt(*image, 5, 30), 0.1) << "outside the frame";
}

// The line runs from x 0 to x 100, so a stroke end of 0.5 stops it at x 50: x 25 is inked and x 75
// is not.
TEST(LayerDrawing, StrokeEndDrawsOnlyThatShareOfThePath) {
  auto shape = CAShapeLayer::layer();
  shape->setFrame(CGRectMake(0, 0, 100, 10));
  auto path = CGPathCreateMutable();
  CGPathMoveToPoint(path, nullptr, 0, 5);
  CGPathAddLineToPoint(path, nullptr, 100, 5);
  shape->setPath(path);
  shape->setFillColor(std::nullopt);
  shape->setStrokeColor(UIColor(0, 0, 0, 1));
  shape->setLineWidth(4);
  shape->setStrokeEnd(0.5);
  auto image = ViewRenderer::imageOfLayer(*shape, 1);
  ASSERT_NE(image, nullptr);
  EXPECT_GT(alphaAt(*image, 25, 5), 0.9);
  EXPECT_LT(alphaAt(*image, 75, 5), 0.1);
}

TEST(LayerDrawing, TextLayerDrawsItsStringAndOpacityAnimationsShowInBetween) {
  ViewRenderer::installDesktopServices();
  auto text = CATextLayer::layer();
  text->setFrame(CGRectMake(0, 0, 80, 30));
  text->setString("00:42");
  text->setFontSize(24);
  text->setForegroundColor(UIColor(0, 0, 0, 1));
  // Takes the highest alpha over the whole 80 by 30 layer, so the check holds wherever the glyphs
  // land.
  auto ink = [&] {
    auto image = ViewRenderer::imageOfLayer(*text, 1);
    double most = 0;
    for (double y = 0; y < 30; ++y)
      for (double x = 0; x < 80; ++x) most = std::max(most, alphaAt(*image, x, y));
    return most;
  };
  EXPECT_GT(ink(), 0.9);
  auto fade = CABasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(1.0);
  fade->setToValue(0.0);
  fade->setDuration(1);
  text->addAnimation(fade, "fade");
  // A linear fade from 1 to 0 over one second is at 0.5 opacity after half of it.
  RunLoop::main().advance(0.5);
  EXPECT_NEAR(ink(), 0.5, 0.06);
  EXPECT_TRUE(ViewRenderer::needsRedraw()) << "a running animation keeps the window drawing";
  // At 1.1 seconds the fade is over and the layer shows its own opacity of 1 again, so nothing is
  // left to redraw.
  RunLoop::main().advance(0.6);
  ViewRenderer::clearNeedsRedraw();
  EXPECT_FALSE(ViewRenderer::needsRedraw());
  EXPECT_GT(ink(), 0.9);
  // Clears the current text measurer so that it does not carry into later tests.
  TextMeasurer::setCurrent(nullptr);
}

TEST(LayerDrawing, ViewAnimationIsDrawnHalfWayAtHalfTime) {
  auto parent = UIView::create(CGRectMake(0, 0, 40, 20));
  auto box = UIView::create(CGRectMake(0, 0, 10, 20));
  box->setBackgroundColor(UIColor(0, 0, 1, 1));
  parent->addSubview(box);
  UIView::animateWithDuration(1, [&] { box->setCenter({35, 10}); });
  // The box's centre moves from x 5 to 35, so at half time it is at 20 and the box covers 15 to
  // 25.
  RunLoop::main().advance(0.5);
  auto image = ViewRenderer::imageOfView(*parent, 1);
  EXPECT_GT(alphaAt(*image, 20, 10), 0.9) << "half way from x 5 to x 35";
  EXPECT_LT(alphaAt(*image, 34, 10), 0.1);
  RunLoop::main().advance(0.6);
  image = ViewRenderer::imageOfView(*parent, 1);
  EXPECT_GT(alphaAt(*image, 34, 10), 0.9);
}

}  // namespace
