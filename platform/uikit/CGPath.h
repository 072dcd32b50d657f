#pragma once
// A vector path (move, line, quadratic and cubic curves, arcs, rectangles, ellipses, close) and
// the CoreGraphics-style drawing calls on the current context: building a path, filling it
// (non-zero or even-odd), stroking it, clipping to it, linear gradients, shadows, transforms and
// bitmaps. All coordinates are points in the context's user space.
//
// Paths are values shared by pointer (CGMutablePathRef); main thread only, like drawing.
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIGraphics.h"

class CGImage;

class CGPath {
 public:
  enum class Op { Move, Line, Quad, Curve, Arc, Close };
  struct Element {
    Op op;
    double v[6];   // points, or for Arc: cx, cy, radius, start, end, clockwise (0/1)
  };

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  void add(Element e) { elements_.push_back(e); }
  // Replays the path into `cr` after its current path.
  void apply(cairo_t* cr) const;
  // The smallest rectangle holding every point and control point; CGRectZero for an empty path.
  CGRect boundingBox() const;

 private:
  std::vector<Element> elements_;
};
using CGMutablePathRef = std::shared_ptr<CGPath>;
using CGPathRef = std::shared_ptr<const CGPath>;

CGMutablePathRef CGPathCreateMutable();
// `m` (a transform applied to the points) is accepted as null only, like the callers use it.
void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
// Angles in radians; `clockwise` in the y-down user space of the contexts here.
void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise);
void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect);
void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight);
void CGPathCloseSubpath(const CGMutablePathRef& path);
CGRect CGPathGetBoundingBox(const CGPathRef& path);

enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };
enum CGLineCap { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel };

void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                     int clockwise);
void CGContextAddRect(CGContextRef c, CGRect rect);
void CGContextAddEllipseInRect(CGContextRef c, CGRect rect);
void CGContextAddPath(CGContextRef c, const CGPathRef& path);
void CGContextClosePath(CGContextRef c);
void CGContextFillPath(CGContextRef c);
void CGContextEOFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode);
void CGContextClip(CGContextRef c);
void CGContextEOClip(CGContextRef c);
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t);
// A shadow under everything filled or stroked until the state is restored; blur in points.
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, const UIColor* color);
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur);
// The shadow's part of saving and restoring the graphics state (called by CGContextSave/RestoreGState).
void CGContextShadowSave(cairo_t* cr);
void CGContextShadowRestore(cairo_t* cr);

// A gradient of colours at locations 0...1 (evenly spread when no locations are given).
class CGGradient {
 public:
  std::vector<UIColor> colors;
  std::vector<CGFloat> locations;
};
using CGGradientRef = std::shared_ptr<CGGradient>;
CGGradientRef CGGradientCreateWithColors(std::vector<UIColor> colors, std::vector<CGFloat> locations = {});
enum CGGradientDrawingOptions : unsigned {
  kCGGradientDrawsBeforeStartLocation = 1,
  kCGGradientDrawsAfterEndLocation = 2,
};
// Fills the current clip with the gradient along start → end.
void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 unsigned options);
// Draws a bitmap into `rect` (the bitmap's rows top-down, as in every context here).
void CGContextDrawImage(CGContextRef c, CGRect rect, const std::shared_ptr<CGImage>& image);
