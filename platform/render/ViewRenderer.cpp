#include "platform/render/ViewRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/NSLog.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/OverlayGeometry.h"
#include "platform/render/RenderSupport.h"
#include "platform/render/StandardLooks.h"
#include "platform/render/TextLayout.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewAnimationState.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/ViewMarks.h"

namespace {

using render::DrawState;

void drawTree(cairo_t* cr, UIView& view, const DrawState& state, bool positioned);

// While a frame draws only what changed: the changed areas in window points. Views whose area
// (ViewMarks::drawnArea, measured for this frame) meets none of them are not drawn.
const std::vector<CGRect>* gDamage = nullptr;

bool meetsDamage(const UIView& view) {
  if (!gDamage) return true;
  CGRect area = ViewMarks::of(view).drawnArea;
  for (const CGRect& r : *gDamage)
    if (CGRectIntersectsRect(area, r)) return true;
  return false;
}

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

// Saves `cr` and moves it into the bounds coordinates of the layer as shown (presentation values
// while it animates); that layer, or null (nothing saved) when it is hidden or see-through.
const CALayer* enterLayer(cairo_t* cr, const CALayer& model, std::shared_ptr<CALayer>& shown) {
  shown = model.animationKeys().empty() ? nullptr : model.presentationLayer();
  const CALayer& layer = shown ? *shown : model;
  if (layer.isHidden() || layer.opacity() < 0.01) return nullptr;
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
  return &layer;
}

// A sublayer tree: each layer placed by its frame (presentation values while it animates).
void drawLayer(cairo_t* cr, const CALayer& model, const DrawState& state) {
  std::shared_ptr<CALayer> shown;
  const CALayer* entered = enterLayer(cr, model, shown);
  if (!entered) return;
  const CALayer& layer = *entered;
  CGRect b = layer.bounds();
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
  if (!view.isDrawn() || !meetsDamage(view)) return;
  auto moving = UIViewAnimationState::presentation(view);
  double viewAlpha = moving && moving->alpha ? *moving->alpha : view.alpha();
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

// --- Where views are drawn ---

// How far around its bounds a view's look may paint: a slider's thumb at either end, a focus ring,
// a text field's caret, anti-aliased edges.
constexpr double kLookOverhang = 12;

// The box, in the device space of `cr`, of a rectangle in its user space.
CGRect deviceBox(cairo_t* cr, CGRect r) {
  double xs[4] = {r.origin.x, CGRectGetMaxX(r), r.origin.x, CGRectGetMaxX(r)};
  double ys[4] = {r.origin.y, r.origin.y, CGRectGetMaxY(r), CGRectGetMaxY(r)};
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]);
    y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]);
    y1 = std::max(y1, ys[i]);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

double shadowReach(const CALayer& layer) {
  if (layer.shadowOpacity() <= 0) return 0;
  CGSize o = layer.shadowOffset();
  return layer.shadowRadius() * 2 + std::max(std::fabs(o.width), std::fabs(o.height)) + 1;
}

// The window being measured and its measuring pass (CALayer::DrawnMarks); whether a tree that
// reported no change and is entered as when it was measured keeps that measure.
struct MeasurePass {
  const UIWindow* window;
  unsigned long pass;
  bool keepUnchanged;
};

using MeasuredLayers = std::vector<std::weak_ptr<const CALayer>>;

unsigned long gViewsMeasured = 0;

// Measures, the way drawLayer draws, the area a sublayer tree paints in `cr`'s device space
// (window points), cut by `clip`, and notes it in each layer drawn (listed in `measured`); empty
// when nothing is drawn.
CGRect measureLayer(cairo_t* cr, const std::shared_ptr<CALayer>& sublayer, CGRect clip, const MeasurePass& measure,
                    MeasuredLayers& measured) {
  const CALayer& model = *sublayer;
  std::shared_ptr<CALayer> shown;
  const CALayer* entered = enterLayer(cr, model, shown);
  if (!entered) return CGRectZero;
  const CALayer& layer = *entered;
  CGRect b = layer.bounds();
  CGRect local{b.origin, b.size};
  CGRect paints = local;
  // A shape's path may reach past the bounds.
  if (auto* shape = dynamic_cast<const CAShapeLayer*>(&layer); shape && shape->path()) {
    double half = shape->strokeColor() ? shape->lineWidth() / 2 : 0;
    paints = CGRectUnion(paints, CGRectInset(CGPathGetBoundingBox(shape->path()), -half, -half));
  }
  double reach = shadowReach(layer) + layer.borderWidth() + kLookOverhang;
  CGRect area = CGRectIntersection(deviceBox(cr, CGRectInset(paints, -reach, -reach)), clip);
  CGRect inner = layer.masksToBounds() ? CGRectIntersection(clip, deviceBox(cr, local)) : clip;
  if (!CGRectIsEmpty(inner))
    for (const auto& sub : layer.sublayers()) area = CGRectUnion(area, measureLayer(cr, sub, inner, measure, measured));
  cairo_restore(cr);
  CALayer::DrawnMarks& marks = model.drawnMarks();
  marks.area = area;
  marks.window = measure.window;
  marks.pass = measure.pass;
  measured.push_back(sublayer);
  return area;
}

// Measures, the way drawTree draws, the area each view of the tree covers in `cr`'s device space
// (window points), cut by the clipping of its ancestors, and keeps it in the view (and in the
// sublayers it draws, listed in `measured`). A tree that reported no change since it was measured
// and is entered with the same matrix and clip covers what it covered: its measure is kept.
CGRect measureTree(cairo_t* cr, UIView& view, bool positioned, CGRect clip, const MeasurePass& measure,
                   MeasuredLayers& measured) {
  ViewMarks& marks = ViewMarks::of(view);  // the table's entries stay where they are
  if (!view.isDrawn()) {
    marks.drawnArea = CGRectZero;
    marks.measureStale = true;
    marks.measuredLayers.clear();
    return CGRectZero;
  }
  auto moving = UIViewAnimationState::presentation(view);
  cairo_save(cr);
  if (positioned) {
    CGPoint pin = render::pinnedOffset(view);
    cairo_translate(cr, pin.x, pin.y);
    enterView(cr, view, moving);
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double entered[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  if (measure.keepUnchanged && !marks.measureStale && std::equal(entered, entered + 6, marks.measuredMatrix) &&
      CGRectEqualToRect(clip, marks.measuredClip)) {
    cairo_restore(cr);
    // Its sublayers were drawn where they were: they count as measured in this pass.
    for (const auto& weak : marks.measuredLayers)
      if (auto sublayer = weak.lock()) {
        CALayer::DrawnMarks& layerMarks = sublayer->drawnMarks();
        layerMarks.window = measure.window;
        layerMarks.pass = measure.pass;
      }
    measured.insert(measured.end(), marks.measuredLayers.begin(), marks.measuredLayers.end());
    return marks.drawnArea;
  }
  ++gViewsMeasured;
  MeasuredLayers mine;
  CALayer& layer = view.layer();
  CGRect local{{0, 0}, moving && moving->size ? *moving->size : view.bounds().size};
  CGRect box = deviceBox(cr, local);
  double reach = std::max(kLookOverhang, shadowReach(layer) + kLookOverhang);
  CGRect area = CGRectIntersection(deviceBox(cr, CGRectInset(local, -reach, -reach)), clip);
  for (const auto& sub : layer.sublayers()) area = CGRectUnion(area, measureLayer(cr, sub, clip, measure, mine));
  CGRect inner = layer.masksToBounds() ? CGRectIntersection(clip, box) : clip;
  if (!CGRectIsEmpty(inner)) {
    CGPoint origin = view.bounds().origin;
    cairo_translate(cr, -origin.x, -origin.y);
    auto subviews = view.subviews();
    for (auto& sub : subviews) area = CGRectUnion(area, measureTree(cr, *sub, true, inner, measure, mine));
  }
  cairo_restore(cr);
  marks.drawnArea = area;
  marks.measureStale = false;
  std::copy(entered, entered + 6, marks.measuredMatrix);
  marks.measuredClip = clip;
  measured.insert(measured.end(), mine.begin(), mine.end());
  marks.measuredLayers = std::move(mine);
  return area;
}

// The box, in window points, of a rectangle in a view's look coordinates, through the device matrix
// the view was measured with (ViewMarks::measuredMatrix).
CGRect boxThrough(const double matrix[6], CGRect r) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  double xs[4] = {r.origin.x, CGRectGetMaxX(r), r.origin.x, CGRectGetMaxX(r)};
  double ys[4] = {r.origin.y, r.origin.y, CGRectGetMaxY(r), CGRectGetMaxY(r)};
  double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (int i = 0; i < 4; ++i) {
    cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]);
    y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]);
    y1 = std::max(y1, ys[i]);
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// Whether the view and all its ancestors are drawn (none hidden or see-through).
bool shownInWindow(const UIView& view) {
  for (const UIView* v = &view; v; v = v->superview().get())
    if (!v->isDrawn()) return false;
  return true;
}

// Whole device pixels around `r` (points), inside a surface of `w` × `h` pixels.
CGRect devicePixels(CGRect r, double scale, double w, double h) {
  double x0 = std::clamp(std::floor(r.origin.x * scale), 0.0, w), y0 = std::clamp(std::floor(r.origin.y * scale), 0.0, h);
  double x1 = std::clamp(std::ceil(CGRectGetMaxX(r) * scale), 0.0, w);
  double y1 = std::clamp(std::ceil(CGRectGetMaxY(r) * scale), 0.0, h);
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// Rectangles that overlap are joined; past a handful, one box holds them all (clipping to many
// small rectangles costs more than drawing a little more).
std::vector<CGRect> joinAreas(std::vector<CGRect> rects) {
  constexpr size_t kMaxRects = 8;
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < rects.size() && !joined; ++i)
      for (size_t j = i + 1; j < rects.size(); ++j)
        if (CGRectIntersectsRect(rects[i], rects[j])) {
          rects[i] = CGRectUnion(rects[i], rects[j]);
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          joined = true;
          break;
        }
  }
  if (rects.size() > kMaxRects) {
    CGRect all = CGRectZero;
    for (const CGRect& r : rects) all = CGRectUnion(all, r);
    rects.assign(1, all);
  }
  return rects;
}

}  // namespace

void ViewRenderer::renderWindow(cairo_t* cr, UIWindow& window, double scale) {
  renderWindowChanges(cr, window, scale, true);
}

std::vector<CGRect> ViewRenderer::renderWindowChanges(cairo_t* cr, UIWindow& window, double scale, bool whole) {
  window.layoutIfNeeded();
  render::layoutOverlays(window);
  window.layoutIfNeeded();
  // What layout changed is drawn now: it needs no second frame.
  DisplayDamage::Damage damage = DisplayDamage::take();
  // Running animations move what they like, the edit menu is drawn over everything: such frames,
  // and the first one after them, are drawn whole.
  static bool animatedBefore = false;
  bool animating = CALayer::runningAnimationCount() > 0 || UIViewAnimationState::runningCount() > 0 ||
                   !CGRectIsEmpty(OverlayGeometry::editMenuFrame(*UIMenuController::sharedMenuController(), nullptr));
  whole = whole || damage.whole || animating || animatedBefore;
  animatedBefore = animating;

  CGRect b = window.bounds();
  static cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* measuring = cairo_create(probe);
  // A new pass: areas noted in earlier ones belong to layers not drawn any more.
  MeasurePass measure{&window, ++window.layer().drawnMarks().windowPass, !whole};
  gViewsMeasured = 0;
  MeasuredLayers measured;
  measureTree(measuring, window, false, b, measure, measured);
  cairo_destroy(measuring);

  const double width = std::ceil(b.size.width * scale), height = std::ceil(b.size.height * scale);
  std::vector<CGRect> pixels;  // device pixels
  std::vector<CGRect> points;  // the same, in points
  if (whole) {
    pixels.push_back({{0, 0}, {width, height}});
  } else {
    std::vector<CGRect> areas = std::move(damage.areas);
    for (const auto& weak : damage.views)
      if (auto view = weak.lock(); view && view->window().get() == &window) areas.push_back(ViewMarks::of(*view).drawnArea);
    // A part of a view's look: where that part lies now, within what the view covers. Under a
    // hidden ancestor the view was not measured in this pass, and it is not drawn either. A turned
    // view is drawn whole: Cairo rasterises its clipped pieces (a slider's track cut at the thumb)
    // a little differently along their whole edges when the clip moves.
    for (const auto& part : damage.parts)
      if (auto view = part.view.lock(); view && view->window().get() == &window && shownInWindow(*view)) {
        const ViewMarks& marks = ViewMarks::of(*view);
        const double* m = marks.measuredMatrix;
        const bool turned = m[1] != 0 || m[2] != 0;
        areas.push_back(turned ? marks.drawnArea : CGRectIntersection(boxThrough(m, part.rect), marks.drawnArea));
      }
    for (const auto& changed : damage.layers) {
      auto alive = changed.alive.lock();
      if (!alive) continue;
      const CALayer::DrawnMarks& marks = changed.layer->drawnMarks();
      if (marks.window == &window && marks.pass == measure.pass) areas.push_back(marks.area);
    }
    std::vector<CGRect> inside;
    for (const CGRect& a : areas)
      if (CGRect p = devicePixels(a, scale, width, height); !CGRectIsEmpty(p)) inside.push_back(p);
    pixels = joinAreas(std::move(inside));
    if (pixels.empty()) return {};
    for (const CGRect& p : pixels)
      points.push_back({{p.origin.x / scale, p.origin.y / scale}, {p.size.width / scale, p.size.height / scale}});
  }

  DrawState state{scale};
  cairo_save(cr);
  if (!whole) {
    for (const CGRect& p : pixels) cairo_rectangle(cr, p.origin.x, p.origin.y, p.size.width, p.size.height);
    cairo_clip(cr);
  }
  cairo_scale(cr, scale, scale);
  // The window's own background, white when it has none (a window is never see-through).
  cairo_rectangle(cr, 0, 0, b.size.width, b.size.height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  gDamage = whole ? nullptr : &points;
  drawTree(cr, window, state, false);
  gDamage = nullptr;
  render::drawEditMenu(cr, state);
  cairo_restore(cr);
  return pixels;
}

unsigned long ViewRenderer::viewsMeasuredInLastFrame() { return gViewsMeasured; }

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
