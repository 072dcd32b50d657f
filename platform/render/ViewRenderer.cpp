#include "platform/render/ViewRenderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/StandardLooks.h"
#include "platform/render/TextLayout.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

using render::DrawState;

void drawTree(cairo_t* cr, UIView& view, const DrawState& state, bool positioned);

// Moves the user space from the superview's bounds to this view's bounds: the bounds' size is
// centred on `center` through the transform, and the bounds' origin is the scrolled offset.
void enterView(cairo_t* cr, UIView& view) {
  CGPoint c = view.center();
  CGRect b = view.bounds();
  cairo_translate(cr, c.x, c.y);
  CGAffineTransform t = view.transform();
  if (!CGAffineTransformIsIdentity(t)) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
  }
  cairo_translate(cr, -b.size.width / 2, -b.size.height / 2);
}

void drawContent(cairo_t* cr, UIView& view, const DrawState& state) {
  CALayer& layer = view.layer();
  CGRect local{{0, 0}, view.bounds().size};
  double radius = layer.cornerRadius();

  if (layer.shadowOpacity() > 0 && layer.shadowColor() && view.backgroundColor() &&
      view.backgroundColor()->alpha() > 0) {
    UIColor c = layer.shadowColor()->colorWithAlphaComponent(layer.shadowColor()->alpha() * layer.shadowOpacity());
    render::shadow(cr, local, radius, layer.shadowRadius() * 2, layer.shadowOffset(), c, state.scale);
  }
  if (const auto& bg = view.backgroundColor();
      bg && (bg->alpha() > 0 || bg->patternImage()) && !render::paintsOwnBackground(view)) {
    if (bg->patternImage()) {
      cairo_save(cr);
      render::roundedRectPath(cr, local, radius);
      cairo_clip(cr);
      const auto& image = *bg->patternImage();
      CGSize s = image.size();
      if (s.width > 0 && s.height > 0)
        for (double y = 0; y < local.size.height; y += s.height)
          for (double x = 0; x < local.size.width; x += s.width) render::drawImage(cr, image, {{x, y}, s}, nullptr);
      cairo_restore(cr);
    } else {
      render::fillRoundedRect(cr, local, radius, *bg);
    }
  }

  cairo_save(cr);
  render::drawLookBelow(cr, view, state);
  cairo_restore(cr);

  cairo_save(cr);
  UIGraphicsPushContext(cr, local.size, state.scale);
  view.drawRect(local);
  UIGraphicsPopContext();
  cairo_restore(cr);

  // Subviews are drawn in the bounds' coordinates (scrolled by the bounds' origin).
  cairo_save(cr);
  if (layer.masksToBounds()) {
    render::roundedRectPath(cr, local, radius);
    cairo_clip(cr);
  }
  CGPoint origin = view.bounds().origin;
  cairo_translate(cr, -origin.x, -origin.y);
  auto subviews = view.subviews();  // a copy: drawing must not see the list change under it
  for (auto& sub : subviews) drawTree(cr, *sub, state, true);
  cairo_restore(cr);

  cairo_save(cr);
  render::drawLookAbove(cr, view, state);
  cairo_restore(cr);

  if (layer.borderWidth() > 0 && layer.borderColor() && layer.borderColor()->alpha() > 0) {
    double w = layer.borderWidth();
    cairo_save(cr);
    render::roundedRectPath(cr, CGRectInset(local, w / 2, w / 2), std::max(0.0, radius - w / 2));
    cairo_set_line_width(cr, w);
    render::setColor(cr, *layer.borderColor());
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

void drawTree(cairo_t* cr, UIView& view, const DrawState& state, bool positioned) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  cairo_save(cr);
  if (positioned) enterView(cr, view);
  double alpha = view.alpha() * render::lookAlpha(view);
  bool group = alpha < 1;
  if (group) cairo_push_group(cr);
  drawContent(cr, view, state);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

}  // namespace

void ViewRenderer::renderWindow(cairo_t* cr, UIWindow& window, double scale) {
  window.layoutIfNeeded();
  render::layoutOverlays(window);
  window.layoutIfNeeded();
  // What layout changed is drawn now: it needs no second frame.
  DisplayInvalidation::clear();
  DrawState state{scale};
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  // The window's own background, white when it has none (a window is never see-through).
  CGRect b = window.bounds();
  cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  drawTree(cr, window, state, false);
  render::drawEditMenu(cr, state);
  cairo_restore(cr);
}

bool ViewRenderer::writeSnapshot(UIWindow& window, const std::string& pngPath, double scale) {
  if (scale <= 0) scale = 1;
  CGSize size = window.bounds().size;
  int w = static_cast<int>(std::ceil(size.width * scale)), h = static_cast<int>(std::ceil(size.height * scale));
  if (w < 1 || h < 1 || w > CGImage::kMaxSide || h > CGImage::kMaxSide) {
    NSLog("ViewRenderer: cannot snapshot a window of %@ x %@ pixels", w, h);
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  renderWindow(cr, window, scale);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, pngPath.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    NSLog("ViewRenderer: cannot write %@: %@", pngPath, cairo_status_to_string(status));
    return false;
  }
  return true;
}

bool ViewRenderer::needsRedraw() { return DisplayInvalidation::pending(); }

void ViewRenderer::clearNeedsRedraw() { DisplayInvalidation::clear(); }

void ViewRenderer::renderView(cairo_t* cr, UIView& view, double scale) {
  DrawState state{scale > 0 ? scale : 1};
  drawTree(cr, view, state, false);
}

std::shared_ptr<UIImage> ViewRenderer::imageOfView(UIView& view, double scale) {
  if (scale <= 0) scale = UIScreen::mainScreen().scale();
  view.layoutIfNeeded();
  CGSize size = view.bounds().size;
  auto bitmap = CGImage::create(static_cast<int>(std::ceil(size.width * scale)),
                                static_cast<int>(std::ceil(size.height * scale)));
  if (!bitmap) {
    NSLog("ViewRenderer: cannot make an image of a view of %@ x %@ points", size.width, size.height);
    return nullptr;
  }
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_scale(cr, scale, scale);
  renderView(cr, view, scale);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface());
  return UIImage::imageWithCGImage(bitmap, scale);
}

std::shared_ptr<UIImage> ViewRenderer::imageOfLayer(CALayer&, double) {
  // FIXME: layers outside a view (CAShapeLayer/CATextLayer trees) are not drawn yet.
  return nullptr;
}

void ViewRenderer::installDesktopServices() {
  TextMeasurer::setCurrent(std::make_shared<PangoTextMeasurer>());
  InterfaceImages::install();
  if (!TextLayout::uiFontInstalled()) NSLog("ViewRenderer: the Inter font is not installed; text uses DejaVu Sans");
}
