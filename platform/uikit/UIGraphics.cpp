/*
 * Keeps a per-thread stack of drawing contexts over Cairo: image contexts own a fresh bitmap and
 * Cairo context, and pushed contexts wrap a Cairo context their caller owns. The current context
 * is always the top of the stack. The CGContext functions read their fill colour, stroke colour,
 * blend mode and alpha from that CGContext, but line width, transform and clip live in the Cairo
 * state. Begin/End and Push/Pop must pair on the same thread, and each end function refuses the
 * other kind of top entry.
 */
#include "platform/uikit/UIGraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/CGPath.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace {

struct ImageContext {
  // Null when the bitmap could not be made, together with cr and state.
  std::shared_ptr<CGImage> bitmap;
  cairo_t* cr;
  // Held through a unique_ptr, so the CGContextRef handed out stays valid while the vector
  // reallocates on later pushes.
  std::unique_ptr<CGContext> state;
  bool opaque;
  bool ownsCairo = true;  // false for a pushed context: its owner destroys the Cairo context
};

// thread_local: each thread has its own stack, and a context begun on one thread is invisible on
// another.
thread_local std::vector<ImageContext> gStack;

void setSource(cairo_t* cr, const UIColor& c, CGFloat alpha) {
  // The colour's own alpha is multiplied by the context alpha; for example, a colour at 0.5 in a
  // context at 0.5 paints at 0.25.
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

void fill(CGContextRef c, CGRect rect, const UIColor& color, CGBlendMode mode) {
  if (!c) return;
  cairo_t* cr = c->cairo();
  cairo_save(cr);
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(mode)));
  setSource(cr, color, c->alpha);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  // Clipping before painting keeps unbounded operators such as Clear, Copy or SourceIn from
  // changing pixels outside the rectangle.
  cairo_clip(cr);
  cairo_paint(cr);  // paints the clip, so bounded and unbounded operators agree
  cairo_restore(cr);
}

}  // namespace

int cairoOperatorForBlendMode(CGBlendMode mode) {
  switch (mode) {
    case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
  }
  // Values outside the enum fall back to normal compositing.
  return CAIRO_OPERATOR_OVER;
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
  // A scale of zero or below takes the main screen's scale.
  if (scale <= 0) scale = UIScreen::mainScreen().scale();
  // Sizes beyond what a bitmap may hold (or not a number) are clamped before the conversion to int,
  // which would otherwise be undefined; CGImage::create then refuses them.
  auto pixels = [scale](CGFloat points) {
    // The 1e-9 keeps rounding noise from adding a pixel: 10 points at scale 2 gives 20, even if
    // the product comes out as 20.0000000001. A size of zero, a negative size or NaN fails p >= 1
    // and becomes one pixel.
    double p = std::ceil(points * scale - 1e-9);
    return p >= 1 ? static_cast<int>(std::min<double>(p, CGImage::kMaxSide + 1)) : 1;
  };
  int w = pixels(size.width);
  int h = pixels(size.height);
  auto bitmap = CGImage::create(w, h);
  if (!bitmap) {
    // Keep begin/end balanced: push a context without a bitmap; drawing into it does nothing.
    NSLog("UIGraphics: cannot make an image context of %@ x %@ pixels", w, h);
    // The entry has no state, so UIGraphicsGetCurrentContext returns null and every drawing call
    // returns early. GetImage returns null for it, and End still pops it, since ownsCairo stays
    // true.
    gStack.push_back({nullptr, nullptr, nullptr, opaque});
    return;
  }
  cairo_t* cr = cairo_create(bitmap->surface());
  // The context is scaled once here, so all drawing is in points. For example, a 10 × 10 point
  // context at scale 3 draws on a 30 × 30 pixel bitmap.
  cairo_scale(cr, scale, scale);
  gStack.push_back({bitmap, cr, std::make_unique<CGContext>(cr, size, scale), opaque});
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

CGContextRef UIGraphicsPushContext(cairo_t* cr, CGSize size, CGFloat scale) {
  // ownsCairo is false: Pop leaves the caller's Cairo context alive.
  gStack.push_back({nullptr, cr, std::make_unique<CGContext>(cr, size, scale), false, false});
  return gStack.back().state.get();
}

void UIGraphicsPopContext() {
  // An image context on top is left in place, so a mismatched pop cannot unbalance Begin/End.
  if (gStack.empty() || gStack.back().ownsCairo) {
    NSLog("UIGraphicsPopContext without a pushed context");
    return;
  }
  gStack.pop_back();
}

CGContextRef UIGraphicsGetCurrentContext() {
  if (gStack.empty()) return nullptr;
  return gStack.back().state.get();
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  if (gStack.empty() || !gStack.back().bitmap) return nullptr;
  auto& top = gStack.back();
  // The flush makes pending drawing visible before the surface is read.
  cairo_surface_flush(top.bitmap->surface());
  // A copy, so that drawing on in the same context does not change the image handed out.
  auto copy = CGImage::create(top.bitmap->width(), top.bitmap->height());
  if (!copy) return nullptr;
  cairo_t* cr = cairo_create(copy->surface());
  // The SOURCE operator copies every pixel exactly, including its alpha, rather than compositing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, top.bitmap->surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy->surface());
  // The image takes the context's scale, so its size in points matches the size the context began
  // with (pixels rounded up).
  return UIImage::imageWithCGImage(copy, top.state->scale(), UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
  if (gStack.empty()) {
    NSLog("UIGraphicsEndImageContext without a context");
    return;
  }
  if (!gStack.back().ownsCairo) {
    NSLog("UIGraphicsEndImageContext on a pushed context");
    return;
  }
  // cr is null for a context that failed to make its bitmap.
  if (gStack.back().cr) cairo_destroy(gStack.back().cr);
  gStack.pop_back();
}

void UIRectFill(CGRect rect) {
  if (auto c = UIGraphicsGetCurrentContext()) fill(c, rect, c->fillColor, c->blendMode);
}

void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode) {
  if (auto c = UIGraphicsGetCurrentContext()) fill(c, rect, c->fillColor, mode);
}

void CGContextSetFillColorWithColor(CGContextRef c, const UIColor& color) {
  if (c) c->fillColor = color;
}
void CGContextSetStrokeColorWithColor(CGContextRef c, const UIColor& color) {
  if (c) c->strokeColor = color;
}
void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode) {
  if (c) c->blendMode = mode;
}
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) {
  if (c) c->alpha = alpha;
}
void CGContextSetLineWidth(CGContextRef c, CGFloat width) {
  // The line width lives in the Cairo state, unlike the colours, so CGContextSaveGState and
  // CGContextRestoreGState cover it.
  if (c) cairo_set_line_width(c->cairo(), width);
}
void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (c) fill(c, rect, c->fillColor, c->blendMode);
}
void CGContextStrokeRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_t* cr = c->cairo();
  cairo_save(cr);
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(c->blendMode)));
  setSource(cr, c->strokeColor, c->alpha);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_stroke(cr);
  cairo_restore(cr);
}
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
  // An empty rectangle is skipped because scaling by zero would give Cairo a singular matrix.
  if (!c || rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_t* cr = c->cairo();
  cairo_save(cr);
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(c->blendMode)));
  setSource(cr, c->fillColor, c->alpha);
  cairo_translate(cr, CGRectGetMidX(rect), CGRectGetMidY(rect));
  // The ellipse is a unit circle in a space scaled to the half-axes, e.g. a 40 × 20 rectangle
  // scales by 20 × 10.
  cairo_scale(cr, rect.size.width / 2, rect.size.height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);  // the path keeps its shape; the stroke state comes back
  cairo_save(cr);
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(c->blendMode)));
  setSource(cr, c->fillColor, c->alpha);
  cairo_fill(cr);
  cairo_restore(cr);
}
// The clip is not saved here; it lasts until a CGContextRestoreGState undoes an earlier save.
void CGContextClipToRect(CGContextRef c, CGRect rect) {
  if (!c) return;
  cairo_rectangle(c->cairo(), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(c->cairo());
}
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  if (c) cairo_translate(c->cairo(), tx, ty);
}
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  if (c) cairo_scale(c->cairo(), sx, sy);
}
void CGContextSaveGState(CGContextRef c) {
  if (!c) return;
  // Only the Cairo state and the shadow are saved; fillColor, strokeColor, blendMode and alpha are
  // CGContext fields and are not restored.
  cairo_save(c->cairo());
  CGContextShadowSave(c->cairo());
}
void CGContextRestoreGState(CGContextRef c) {
  if (!c) return;
  cairo_restore(c->cairo());
  CGContextShadowRestore(c->cairo());
}

// Each setter does nothing when there is no current context, because the CGContext setters ignore
// null.
void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), *this); }
void UIColor::setStroke() const { CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), *this); }
void UIColor::set() const {
  setFill();
  setStroke();
}
