#include "platform/render/ViewRenderer.h"

#include <cairo.h>

#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/StandardLooks.h"
#include "platform/render/TextLayout.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewAnimationState.h"
#include "platform/uikit/UIWindow.h"

namespace {

using render::DrawState;

void drawTree(cairo_t* cr, UIView& view, const DrawState& state, bool positioned);

// Moves the user space from the superview's bounds to this view's bounds: the bounds' size is
// centred on `center` through the transform, and the bounds' origin is the scrolled offset.
void enterView(cairo_t* cr, UIView& view, const std::optional<UIViewPresentation>& moving) {
  CGPoint c = moving && moving->center ? *moving->center : view.center();
  CGRect b = view.bounds();
  if (moving && moving->size) b.size = *moving->size;
  cairo_translate(cr, c.x, c.y);
  CGAffineTransform t = moving && moving->transform ? *moving->transform : view.transform();
  if (!CGAffineTransformIsIdentity(t)) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
  }
  cairo_translate(cr, -b.size.width / 2, -b.size.height / 2);
}

// A sublayer tree: each layer placed by its frame (presentation values while it animates).
void drawLayer(cairo_t* cr, const CALayer& model, const DrawState& state) {
  auto shown = model.animationKeys().empty() ? nullptr : model.presentationLayer();
  const CALayer& layer = shown ? *shown : model;
  if (layer.isHidden() || layer.opacity() < 0.01) return;
  cairo_save(cr);
  CGPoint p = layer.position();
  CGRect b = layer.bounds();
  cairo_translate(cr, p.x, p.y);
  CGAffineTransform t = layer.affineTransform();
  if (!CGAffineTransformIsIdentity(t)) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
  }
  cairo_translate(cr, -b.size.width * layer.anchorPoint().x - b.origin.x, -b.size.height * layer.anchorPoint().y - b.origin.y);
  bool group = layer.opacity() < 1;
  if (group) cairo_push_group(cr);
  CGRect local{b.origin, b.size};
  if (layer.shadowOpacity() > 0 && layer.shadowColor() && layer.backgroundColor()) {
    UIColor c = layer.shadowColor()->colorWithAlphaComponent(layer.shadowColor()->alpha() * layer.shadowOpacity());
    render::shadow(cr, local, layer.cornerRadius(), layer.shadowRadius() * 2, layer.shadowOffset(), c, state.scale);
  }
  if (layer.backgroundColor() && layer.backgroundColor()->alpha() > 0)
    render::fillRoundedRect(cr, local, layer.cornerRadius(), *layer.backgroundColor());
  if (auto* shape = dynamic_cast<const CAShapeLayer*>(&layer); shape && shape->path()) {
    cairo_new_path(cr);
    shape->path()->apply(cr);
    if (shape->fillColor() && shape->fillColor()->alpha() > 0) {
      cairo_set_fill_rule(cr, shape->fillRule() == kCAFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      render::setColor(cr, *shape->fillColor());
      cairo_fill_preserve(cr);
    }
    if (shape->strokeColor() && shape->lineWidth() > 0 && shape->strokeEnd() > shape->strokeStart()) {
      cairo_set_line_width(cr, shape->lineWidth());
      render::setColor(cr, *shape->strokeColor());
      if (shape->strokeStart() > 0 || shape->strokeEnd() < 1) {
        // A partial stroke: a dash that covers the wanted share of the path's length.
        cairo_path_t* flat = cairo_copy_path_flat(cr);
        double length = 0, lx = 0, ly = 0, sx = 0, sy = 0;
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
          const auto& h = flat->data[i].header;
          const auto* pt = &flat->data[i + 1].point;
          if (h.type == CAIRO_PATH_MOVE_TO) { lx = sx = pt->x; ly = sy = pt->y; }
          else if (h.type == CAIRO_PATH_LINE_TO) { length += std::hypot(pt->x - lx, pt->y - ly); lx = pt->x; ly = pt->y; }
          else if (h.type == CAIRO_PATH_CLOSE_PATH) { length += std::hypot(sx - lx, sy - ly); lx = sx; ly = sy; }
        }
        cairo_path_destroy(flat);
        double on = length * (shape->strokeEnd() - shape->strokeStart());
        double dashes[2] = {std::max(on, 1e-6), length + 1};
        cairo_set_dash(cr, dashes, 2, -length * shape->strokeStart());
      }
      cairo_stroke(cr);
    }
    cairo_new_path(cr);
  }
  if (auto* text = dynamic_cast<const CATextLayer*>(&layer); text && !text->string().empty()) {
    TextStyle style;
    style.font = text->font().fontWithSize(text->fontSize());
    style.color = text->foregroundColor();
    const std::string& a = text->alignmentMode();
    style.alignment = a == kCAAlignmentCenter ? NSTextAlignment::Center
                      : a == kCAAlignmentRight ? NSTextAlignment::Right : NSTextAlignment::Left;
    style.numberOfLines = text->isWrapped() ? 0 : 1;
    style.lineBreakMode = text->truncationMode() == kCATruncationEnd ? NSLineBreakMode::ByTruncatingTail : NSLineBreakMode::ByClipping;
    style.centerVertically = false;
    TextLayout::draw(cr, text->string(), style, local);
  }
  cairo_save(cr);
  if (layer.masksToBounds()) {
    render::roundedRectPath(cr, local, layer.cornerRadius());
    cairo_clip(cr);
  }
  auto sublayers = layer.sublayers();
  for (const auto& sub : sublayers) drawLayer(cr, *sub, state);
  cairo_restore(cr);
  if (layer.borderWidth() > 0 && layer.borderColor()) {
    double w = layer.borderWidth();
    render::roundedRectPath(cr, CGRectInset(local, w / 2, w / 2), std::max(0.0, layer.cornerRadius() - w / 2));
    cairo_set_line_width(cr, w);
    render::setColor(cr, *layer.borderColor());
    cairo_stroke(cr);
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, layer.opacity());
  }
  cairo_restore(cr);
}

void drawContent(cairo_t* cr, UIView& view, const DrawState& state, const std::optional<UIViewPresentation>& moving) {
  CALayer& layer = view.layer();
  CGRect local{{0, 0}, moving && moving->size ? *moving->size : view.bounds().size};
  double radius = layer.cornerRadius();

  if (layer.shadowOpacity() > 0 && layer.shadowColor() && view.backgroundColor() &&
      view.backgroundColor()->alpha() > 0) {
    UIColor c = layer.shadowColor()->colorWithAlphaComponent(layer.shadowColor()->alpha() * layer.shadowOpacity());
    render::shadow(cr, local, radius, layer.shadowRadius() * 2, layer.shadowOffset(), c, state.scale);
  }
  std::optional<UIColor> bg = moving && moving->backgroundColor ? moving->backgroundColor : view.backgroundColor();
  if (bg && (bg->alpha() > 0 || bg->patternImage()) && !render::paintsOwnBackground(view)) {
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

  if (!layer.sublayers().empty()) {
    cairo_save(cr);
    auto sublayers = layer.sublayers();
    for (const auto& sub : sublayers) drawLayer(cr, *sub, state);
    cairo_restore(cr);
  }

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
  auto moving = UIViewAnimationState::presentation(view);
  double viewAlpha = moving && moving->alpha ? *moving->alpha : view.alpha();
  if (view.isHidden() || viewAlpha < 0.01) return;
  cairo_save(cr);
  if (positioned) {
    CGPoint pin = render::pinnedOffset(view);
    cairo_translate(cr, pin.x, pin.y);
    enterView(cr, view, moving);
  }
  double alpha = viewAlpha * render::lookAlpha(view);
  bool group = alpha < 1;
  if (group) cairo_push_group(cr);
  drawContent(cr, view, state, moving);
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

bool ViewRenderer::needsRedraw() {
  return DisplayInvalidation::pending() || CALayer::runningAnimationCount() > 0 ||
         UIViewAnimationState::runningCount() > 0;
}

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

std::shared_ptr<UIImage> ViewRenderer::imageOfLayer(CALayer& layer, double scale) {
  if (scale <= 0) scale = UIScreen::mainScreen().scale();
  CGSize size = layer.bounds().size;
  auto bitmap = CGImage::create(static_cast<int>(std::ceil(size.width * scale)),
                                static_cast<int>(std::ceil(size.height * scale)));
  if (!bitmap) {
    NSLog("ViewRenderer: cannot make an image of a layer of %@ x %@ points", size.width, size.height);
    return nullptr;
  }
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_scale(cr, scale, scale);
  // The layer is drawn at the origin, whatever its position in a parent.
  CGRect f = layer.frame();
  cairo_translate(cr, -f.origin.x, -f.origin.y);
  drawLayer(cr, layer, DrawState{scale});
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface());
  return UIImage::imageWithCGImage(bitmap, scale);
}

void ViewRenderer::installDesktopServices() {
  TextMeasurer::setCurrent(std::make_shared<PangoTextMeasurer>());
  InterfaceImages::install();
}
