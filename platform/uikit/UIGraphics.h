#pragma once
// Drawing into a new image: a stack of image contexts on Cairo image surfaces, per thread.
//
//   UIGraphicsBeginImageContextWithOptions(size, false, 0);
//   color.setFill(); UIRectFill(rect);
//   image->drawInRect(rect, kCGBlendModeDestinationIn, 1.0);
//   auto result = UIGraphicsGetImageFromCurrentImageContext();
//   UIGraphicsEndImageContext();
//
// Coordinates are points with the origin at the top left; the bitmap has size × scale pixels and
// starts fully transparent.
#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"

class UIImage;
typedef struct _cairo cairo_t;

enum CGBlendMode {
  kCGBlendModeNormal,
  kCGBlendModeMultiply,
  kCGBlendModeScreen,
  kCGBlendModeOverlay,
  kCGBlendModeClear,
  kCGBlendModeCopy,
  kCGBlendModeSourceIn,
  kCGBlendModeSourceOut,
  kCGBlendModeSourceAtop,
  kCGBlendModeDestinationOver,
  kCGBlendModeDestinationIn,
  kCGBlendModeDestinationOut,
  kCGBlendModeDestinationAtop,
};

// The drawing state of one image context. Owned by the context stack.
class CGContext {
 public:
  CGContext(cairo_t* cr, CGSize size, CGFloat scale) : cr_(cr), size_(size), scale_(scale) {}
  cairo_t* cairo() const { return cr_; }
  CGSize size() const { return size_; }
  CGFloat scale() const { return scale_; }
  UIColor fillColor;
  UIColor strokeColor;
  CGBlendMode blendMode = kCGBlendModeNormal;
  CGFloat alpha = 1;

 private:
  cairo_t* cr_;
  CGSize size_;
  CGFloat scale_;
};
using CGContextRef = CGContext*;

// `scale` 0 means the main screen's scale.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);
// Makes a context over a Cairo context the caller owns (a window, a view being drawn) the current
// one until the matching pop; `size` is in points, `scale` in pixels per point.
CGContextRef UIGraphicsPushContext(cairo_t* cr, CGSize size, CGFloat scale);
void UIGraphicsPopContext();
// The innermost context of this thread, or null.
CGContextRef UIGraphicsGetCurrentContext();
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

void UIRectFill(CGRect rect);
void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode);

void CGContextSetFillColorWithColor(CGContextRef c, const UIColor& color);
void CGContextSetStrokeColorWithColor(CGContextRef c, const UIColor& color);
void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode);
void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
void CGContextClipToRect(CGContextRef c, CGRect rect);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);

// Cairo's operator for a blend mode (internal to the drawing code).
int cairoOperatorForBlendMode(CGBlendMode mode);
