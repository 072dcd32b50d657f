#include "platform/render/ViewRenderer.h"

#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIWindow.h"

namespace {
bool gNeedsRedraw = true;

void drawView(cairo_t* cr, UIView& view) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  cairo_save(cr);
  CGRect frame = view.frame();
  cairo_translate(cr, frame.origin.x, frame.origin.y);
  CGRect bounds = view.bounds();
  if (view.clipsToBounds()) {
    cairo_rectangle(cr, 0, 0, bounds.size.width, bounds.size.height);
    cairo_clip(cr);
  }
  if (const auto& color = view.backgroundColor()) {
    CGFloat r = 0, g = 0, b = 0, a = 0;
    color->getRed(&r, &g, &b, &a);
    cairo_set_source_rgba(cr, r, g, b, a * view.alpha());
    cairo_rectangle(cr, 0, 0, bounds.size.width, bounds.size.height);
    cairo_fill(cr);
  }
  cairo_translate(cr, -bounds.origin.x, -bounds.origin.y);
  for (const auto& sub : view.subviews()) drawView(cr, *sub);
  cairo_restore(cr);
}
}  // namespace

void ViewRenderer::renderWindow(cairo_t* cr, UIWindow& window, double scale) {
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const auto& sub : window.subviews()) drawView(cr, *sub);
  cairo_restore(cr);
}

bool ViewRenderer::writeSnapshot(UIWindow& window, const std::string& pngPath, double scale) {
  CGSize size = window.bounds().size;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width * scale),
                                                        static_cast<int>(size.height * scale));
  cairo_t* cr = cairo_create(surface);
  renderWindow(cr, window, scale);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) NSLog("Could not write the picture %@", pngPath);
  return ok;
}

bool ViewRenderer::needsRedraw() { return gNeedsRedraw; }
void ViewRenderer::clearNeedsRedraw() { gNeedsRedraw = false; }
