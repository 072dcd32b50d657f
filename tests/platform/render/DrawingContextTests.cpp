// drawRect and the CoreGraphics-style calls, drawn through the view renderer and probed.
#include <gtest/gtest.h>

#include <functional>

#include "platform/render/ViewRenderer.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIView.h"

namespace {

// A 40 × 40 view that forwards drawRect to the stored callback, passing the current graphics
// context and the rect being drawn, so each test supplies its drawing as a lambda.
class Canvas : public UIView {
 public:
  explicit Canvas(std::function<void(CGContextRef, CGRect)> draw) : UIView(CGRectMake(0, 0, 40, 40)), draw_(std::move(draw)) {}
  void drawRect(CGRect rect) override { draw_(UIGraphicsGetCurrentContext(), rect); }

 private:
  std::function<void(CGContextRef, CGRect)> draw_;
};

// One pixel check: where to sample, and the expected red, green, blue and alpha, each from 0 to 1.
struct Probe {
  double x, y;
  double r, g, b, a;
};

// Renders a fresh Canvas at scale 1 and samples each probe from the image's pixel word, taking
// alpha from the top byte and red, green and blue from the bytes below it. Each colour byte is
// divided by alpha to turn premultiplied values back into plain colour. For example, a
// half-covered red pixel stored as alpha 128 and red 128 reads as alpha ≈ 0.50 and red ≈ 1.0. The
// 0.06 tolerance absorbs rounding and antialiasing at edges.
void expectPixels(const std::function<void(CGContextRef, CGRect)>& draw, std::initializer_list<Probe> probes,
                  const char* what) {
  auto canvas = std::make_shared<Canvas>(draw);
  auto image = ViewRenderer::imageOfView(*canvas, 1);
  ASSERT_NE(image, nullptr);
  for (const auto& p : probes) {
    uint32_t px = image->CGImage()->pixel(int(p.x), int(p.y));
    double a = ((px >> 24) & 0xff) / 255.0;
    // At zero alpha the colour is reported as 0 so the division never runs.
    auto ch = [&](int shift) { return a > 0 ? ((px >> shift) & 0xff) / 255.0 / a : 0.0; };
    EXPECT_NEAR(a, p.a, 0.06) << what << " alpha at " << p.x << "," << p.y;
    // Colour is checked only where the pixel is expected to be mostly opaque. A nearly transparent
    // pixel carries almost no colour information after the division.
    if (p.a > 0.5) {
      EXPECT_NEAR(ch(16), p.r, 0.06) << what << " red at " << p.x << "," << p.y;
      EXPECT_NEAR(ch(8), p.g, 0.06) << what << " green at " << p.x << "," << p.y;
      EXPECT_NEAR(ch(0), p.b, 0.06) << what << " blue at " << p.x << "," << p.y;
    }
  }
}

// The rect handed to drawRect is the whole 40-point bounds. The red fill covers x 0 to 20, so the
// probe at x 5 is red and the probe at x 30 stays empty.
TEST(DrawingContext, DrawRectGetsAContextInTheViewsBounds) {
  expectPixels([](CGContextRef c, CGRect rect) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(rect.size.width, 40);
    CGContextSetFillColorWithColor(c, UIColor(1, 0, 0, 1));
    CGContextFillRect(c, CGRectMake(0, 0, 20, 40));
  }, {{5, 20, 1, 0, 0, 1}, {30, 20, 0, 0, 0, 0}}, "half fill");
}

// Both ellipses go into one path: an outer one 40 across and an inner one 20 across around the
// same centre. The point (20, 20) lies in both, so even-odd leaves it a hole, while non-zero fills
// it. Non-zero can only fill it if both ellipses wind the same way. The point (4, 20) lies only in
// the outer ring and is filled under both rules.
TEST(DrawingContext, FillRulesDecideWhetherAnInnerRingIsAHole) {
  auto rings = [](bool evenOdd) {
    return [evenOdd](CGContextRef c, CGRect) {
      CGContextSetFillColorWithColor(c, UIColor(0, 0, 1, 1));
      CGContextAddEllipseInRect(c, CGRectMake(0, 0, 40, 40));
      CGContextAddEllipseInRect(c, CGRectMake(10, 10, 20, 20));
      if (evenOdd) CGContextEOFillPath(c);
      else CGContextFillPath(c);
    };
  };
  expectPixels(rings(true), {{20, 20, 0, 0, 0, 0}, {4, 20, 0, 0, 1, 1}}, "even-odd");
  expectPixels(rings(false), {{20, 20, 0, 0, 1, 1}, {4, 20, 0, 0, 1, 1}}, "non-zero");
}

// The clip consumes the rectangle path, which is why the triangle is added afterwards. The probes
// show the rectangle itself is not filled: (2, 2) lies inside it but outside the triangle and
// stays empty. (15, 35) lies inside both the triangle and the clip, while (25, 35) lies inside the
// triangle but past the clip.
TEST(DrawingContext, PathsCurvesAndClipsShapeWhatIsPainted) {
  // A triangle made of a path object, clipped to its left half.
  expectPixels([](CGContextRef c, CGRect) {
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 40);
    CGPathAddLineToPoint(path, nullptr, 20, 0);
    CGPathAddQuadCurveToPoint(path, nullptr, 30, 20, 40, 40);
    CGPathCloseSubpath(path);
    // The points run from x 0 through 20 and the control point at 30 to x 40, so the box is 40
    // wide whether or not the control point counts.
    EXPECT_EQ(CGPathGetBoundingBox(path).size.width, 40);
    CGContextAddRect(c, CGRectMake(0, 0, 20, 40));
    CGContextClip(c);
    CGContextAddPath(c, path);
    CGContextSetFillColorWithColor(c, UIColor(0, 1, 0, 1));
    CGContextFillPath(c);
  }, {{15, 35, 0, 1, 0, 1}, {25, 35, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0}}, "clipped triangle");
}

// The colour at x is red → blue at t = (x − 10) / 20. At x 20, t is 0.5 and the pixel is half of
// each. At x 11, t is about 0.05 and the pixel is nearly pure red. With no option flags, x 5 and x
// 35 lie outside the gradient and stay transparent.
TEST(DrawingContext, LinearGradientRunsBetweenItsPointsAndStopsAtTheEnds) {
  expectPixels([](CGContextRef c, CGRect) {
    auto g = CGGradientCreateWithColors({UIColor(1, 0, 0, 1), UIColor(0, 0, 1, 1)});
    CGContextDrawLinearGradient(c, g, {10, 0}, {30, 0}, 0);
  }, {{11, 5, 0.95, 0, 0.05, 1}, {20, 5, 0.5, 0, 0.5, 1}, {29, 5, 0.05, 0, 0.95, 1}, {5, 5, 0, 0, 0, 0},
      {35, 5, 0, 0, 0, 0}}, "gradient without extension");
  expectPixels([](CGContextRef c, CGRect) {
    auto g = CGGradientCreateWithColors({UIColor(1, 0, 0, 1), UIColor(0, 0, 1, 1)});
    // With only the before-start flag, x 5 takes the start colour red, and x 35, past the end,
    // still stays empty.
    CGContextDrawLinearGradient(c, g, {10, 0}, {30, 0}, kCGGradientDrawsBeforeStartLocation);
  }, {{5, 5, 1, 0, 0, 1}, {35, 5, 0, 0, 0, 0}}, "gradient extended before its start only");
}

// The shadow is offset (0, 10) with no blur. The black probe at (5, 15) shows it lands 10 points
// below the first square. After the restore, the square at x 20–30 casts none: (25, 15) is empty
// and the square itself at (25, 5) is white.
TEST(DrawingContext, ShadowEndsWithTheGraphicsStateItWasSetIn) {
  expectPixels([](CGContextRef c, CGRect) {
    UIColor black(0, 0, 0, 1);
    CGContextSaveGState(c);
    CGContextSetShadowWithColor(c, {0, 10}, 0, &black);
    CGContextSetFillColorWithColor(c, UIColor(1, 1, 1, 1));
    CGContextAddRect(c, CGRectMake(0, 0, 10, 10));
    CGContextFillPath(c);
    CGContextRestoreGState(c);
    CGContextAddRect(c, CGRectMake(20, 0, 10, 10));
    CGContextFillPath(c);
  }, {{5, 15, 0, 0, 0, 1}, {25, 15, 0, 0, 0, 0}, {25, 5, 1, 1, 1, 1}}, "shadow then none");
}

}  // namespace
