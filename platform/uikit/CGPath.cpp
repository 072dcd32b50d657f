/*
 * Records paths as lists of elements and replays them into a Cairo context, and implements the
 * CoreGraphics-style drawing calls on top of Cairo's own current path. The CGPath calls append
 * elements, transformed by `m` when one is given, and `apply` turns each element into Cairo path
 * operations. The CGContext calls either work on the Cairo path directly or build a temporary
 * CGPath and apply it. Fills and strokes first paint the shadow kept in a per-context stack in
 * Cairo user data, then the shape itself using the context's blend mode, colour and alpha.
 */
#include "platform/uikit/CGPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/uikit/UIImage.h"

namespace {

CGPoint transformed(const CGAffineTransform* m, CGFloat x, CGFloat y) {
  // A null transform leaves the point as given.
  if (!m) return {x, y};
  return CGPointApplyAffineTransform({x, y}, *m);
}

// Takes x,y pairs, so `xy` must hold two, four or six values; each pair is transformed and packed
// in order into `v`, and unused slots stay zero. A null path is ignored.
void addPoints(const CGMutablePathRef& path, CGPath::Op op, const CGAffineTransform* m,
               std::initializer_list<CGFloat> xy) {
  if (!path) return;
  CGPath::Element e{op, {0, 0, 0, 0, 0, 0}};
  size_t i = 0;
  for (auto it = xy.begin(); it != xy.end(); it += 2, i += 2) {
    CGPoint p = transformed(m, *it, *(it + 1));
    e.v[i] = p.x;
    e.v[i + 1] = p.y;
  }
  path->add(e);
}

// The path a context is building: kept on the Cairo context itself.
cairo_t* cairoOf(CGContextRef c) { return c ? c->cairo() : nullptr; }

void setSourceColor(cairo_t* cr, const UIColor& color, CGFloat alpha) {
  // The context alpha scales the colour's own alpha: a colour at 0.5 under a context alpha of 0.8
  // paints at 0.4.
  cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * alpha);
}

// The current shadow: `on` is false when none is set, `offset` and `blur` are in user-space
// points.
struct Shadow {
  bool on = false;
  CGSize offset;
  CGFloat blur = 0;
  UIColor color;
};
// The shadow is part of the graphics state: a stack per Cairo context (in its user data) that
// CGContextSaveGState/RestoreGState push and pop, so a restore drops a shadow set after the save.
struct ShadowStack {
  // One entry per save made while this stack existed, popped by the matching restore.
  std::vector<Shadow> saved;
  Shadow current;
};
// Only the key's address matters to Cairo; its contents are never read.
const cairo_user_data_key_t kShadowKey{};

// With `make`, creates the stack on first use and hands ownership to the Cairo context, whose
// user-data destructor deletes it when the context goes away.
ShadowStack* stackOf(cairo_t* cr, bool make) {
  auto* s = static_cast<ShadowStack*>(cairo_get_user_data(cr, &kShadowKey));
  if (!s && make) {
    s = new ShadowStack;
    cairo_set_user_data(cr, &kShadowKey, s, [](void* p) { delete static_cast<ShadowStack*>(p); });
  }
  return s;
}

Shadow* shadowOf(cairo_t* cr) {
  ShadowStack* s = stackOf(cr, false);
  return s ? &s->current : nullptr;
}

// Paints the current path's shadow: the path drawn offset several times at falling opacity
// approximates a blur without leaving vector drawing.
void paintShadow(cairo_t* cr, bool fill, bool evenOdd) {
  Shadow* s = shadowOf(cr);
  // Nothing to paint without a shadow stack, with the shadow off, or with a fully transparent
  // shadow colour.
  if (!s || !s->on || s->color.alpha() <= 0) return;
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  // One ring per two points of blur, between one and six: blur 5 gives ceil(2.5) = 3 rings, and
  // blur 0 gives a single sharp copy.
  int rings = s->blur > 0 ? std::clamp(int(std::ceil(s->blur / 2)), 1, 6) : 1;
  // Widest ring first. With blur 5 the spreads are 2.5, about 1.67 and about 0.83, so the strokes
  // are 5, 3.33 and 1.67 wide, each drawn at a third of the shadow colour's alpha so the overlaps
  // darken towards the shape.
  for (int i = rings; i >= 1; --i) {
    double spread = rings > 1 ? s->blur * double(i) / rings / 2 : 0;
    cairo_new_path(cr);
    cairo_save(cr);
    // The translation is undone before painting, so only the appended path is offset; line width
    // stays in unshifted user space.
    cairo_translate(cr, s->offset.width, s->offset.height);
    cairo_append_path(cr, path);
    cairo_restore(cr);
    setSourceColor(cr, s->color, 1.0 / rings);
    if (spread > 0) {
      cairo_set_line_width(cr, spread * 2);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke_preserve(cr);
    }
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (fill) cairo_fill(cr);
    else cairo_stroke(cr);
  }
  cairo_restore(cr);
  // The drawing calls consumed the path, so the caller's path is put back from the copy taken at
  // the start.
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

void fillPath(CGContextRef c, bool evenOdd, bool preserve) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  // The shadow goes down first so the shape covers it.
  paintShadow(cr, true, evenOdd);
  cairo_save(cr);
  // save/restore keeps the blend operator, fill rule and source local to this fill.
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(c->blendMode)));
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setSourceColor(cr, c->fillColor, c->alpha);
  // Preserve, then clear unless `preserve`: a fill-and-stroke mode keeps the same path for the
  // stroke that follows.
  cairo_fill_preserve(cr);
  cairo_restore(cr);
  if (!preserve) cairo_new_path(cr);
}

void strokePath(CGContextRef c) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  paintShadow(cr, false, false);
  cairo_save(cr);
  cairo_set_operator(cr, static_cast<cairo_operator_t>(cairoOperatorForBlendMode(c->blendMode)));
  setSourceColor(cr, c->strokeColor, c->alpha);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
}

}  // namespace

void CGContextShadowSave(cairo_t* cr) {
  // Saves made before any shadow was set push nothing, which is why a restore that finds the list
  // empty falls back to no shadow.
  if (ShadowStack* s = stackOf(cr, false)) s->saved.push_back(s->current);
}

void CGContextShadowRestore(cairo_t* cr) {
  ShadowStack* s = stackOf(cr, false);
  if (!s) return;
  // Empty list: no save was recorded since the stack existed, so the state being restored had no
  // shadow.
  if (s->saved.empty()) {
    s->current = Shadow{};
    return;
  }
  s->current = s->saved.back();
  s->saved.pop_back();
}

void CGPath::apply(cairo_t* cr) const {
  for (const auto& e : elements_) {
    switch (e.op) {
      case Op::Move: cairo_move_to(cr, e.v[0], e.v[1]); break;
      case Op::Line: cairo_line_to(cr, e.v[0], e.v[1]); break;
      case Op::Quad: {
        // Cairo has cubic curves only: raise the degree.
        double x0, y0;
        // Cairo's current point is the quad's start; without one, the control point is used, which
        // puts the first cubic control point on it too.
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        else x0 = e.v[0], y0 = e.v[1];
        // Cubic controls lie two thirds of the way from each end to the quad control: from (0,0)
        // via (3,3) to (6,0) gives controls (2,2) and (4,2).
        cairo_curve_to(cr, x0 + 2.0 / 3 * (e.v[0] - x0), y0 + 2.0 / 3 * (e.v[1] - y0),
                       e.v[2] + 2.0 / 3 * (e.v[0] - e.v[2]), e.v[3] + 2.0 / 3 * (e.v[1] - e.v[3]), e.v[2], e.v[3]);
        break;
      }
      case Op::Curve: cairo_curve_to(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4], e.v[5]); break;
      case Op::Arc:
        // In y-down space a clockwise arc runs towards increasing angles, which is Cairo's arc.
        if (e.v[5] != 0) cairo_arc(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]);
        else cairo_arc_negative(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4]);
        break;
      case Op::Close: cairo_close_path(cr); break;
    }
  }
}

// Counts control points and an arc's whole circle, so the box can be larger than the drawn shape:
// an arc at (10,10) with radius 5 adds (5,5) to (15,15).
CGRect CGPath::boundingBox() const {
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  auto take = [&](double x, double y) {
    minX = std::min(minX, x); maxX = std::max(maxX, x);
    minY = std::min(minY, y); maxY = std::max(maxY, y);
  };
  for (const auto& e : elements_) {
    switch (e.op) {
      case Op::Move: case Op::Line: take(e.v[0], e.v[1]); break;
      case Op::Quad: take(e.v[0], e.v[1]); take(e.v[2], e.v[3]); break;
      case Op::Curve: take(e.v[0], e.v[1]); take(e.v[2], e.v[3]); take(e.v[4], e.v[5]); break;
      case Op::Arc: take(e.v[0] - e.v[2], e.v[1] - e.v[2]); take(e.v[0] + e.v[2], e.v[1] + e.v[2]); break;
      case Op::Close: break;
    }
  }
  // No points taken (empty, or only closes): the infinities are untouched, so minX exceeds maxX.
  if (minX > maxX) return CGRectZero;
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }

void CGPathMoveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
  addPoints(p, CGPath::Op::Move, m, {x, y});
}
void CGPathAddLineToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
  addPoints(p, CGPath::Op::Line, m, {x, y});
}
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y) {
  addPoints(p, CGPath::Op::Quad, m, {cpx, cpy, x, y});
}
void CGPathAddCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
  addPoints(p, CGPath::Op::Curve, m, {cp1x, cp1y, cp2x, cp2y, x, y});
}
void CGPathAddArc(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  if (!p) return;
  // Only the centre goes through `m`; radius and angles are stored as given.
  CGPoint c = transformed(m, x, y);
  p->add({CGPath::Op::Arc, {c.x, c.y, radius, startAngle, endAngle, clockwise ? 1.0 : 0.0}});
}
void CGPathAddRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect r) {
  CGPathMoveToPoint(p, m, r.origin.x, r.origin.y);
  CGPathAddLineToPoint(p, m, CGRectGetMaxX(r), r.origin.y);
  CGPathAddLineToPoint(p, m, CGRectGetMaxX(r), CGRectGetMaxY(r));
  CGPathAddLineToPoint(p, m, r.origin.x, CGRectGetMaxY(r));
  CGPathCloseSubpath(p);
}
// Starts at the right-hand point and, in y-down space, runs through the bottom, left and top
// points.
void CGPathAddEllipseInRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect r) {
  // Four cubic quarter arcs (kappa 0.5523) so the ellipse may be non-circular.
  const double k = 0.5522847498;
  double cx = CGRectGetMidX(r), cy = CGRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
  CGPathMoveToPoint(p, m, cx + rx, cy);
  CGPathAddCurveToPoint(p, m, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  CGPathAddCurveToPoint(p, m, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  CGPathAddCurveToPoint(p, m, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  CGPathAddCurveToPoint(p, m, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  CGPathCloseSubpath(p);
}
void CGPathAddRoundedRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect r, CGFloat cw, CGFloat ch) {
  // Corners are limited to half the rectangle: a 100×40 rectangle asked for 30×30 corners gets
  // 30×20; negative sizes become 0, which gives a plain rectangle with zero-length curves.
  cw = std::clamp<CGFloat>(cw, 0, r.size.width / 2);
  ch = std::clamp<CGFloat>(ch, 0, r.size.height / 2);
  const double k = 0.5522847498;
  double x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
  CGPathMoveToPoint(p, m, x0 + cw, y0);
  CGPathAddLineToPoint(p, m, x1 - cw, y0);
  CGPathAddCurveToPoint(p, m, x1 - cw + k * cw, y0, x1, y0 + ch - k * ch, x1, y0 + ch);
  CGPathAddLineToPoint(p, m, x1, y1 - ch);
  CGPathAddCurveToPoint(p, m, x1, y1 - ch + k * ch, x1 - cw + k * cw, y1, x1 - cw, y1);
  CGPathAddLineToPoint(p, m, x0 + cw, y1);
  CGPathAddCurveToPoint(p, m, x0 + cw - k * cw, y1, x0, y1 - ch + k * ch, x0, y1 - ch);
  CGPathAddLineToPoint(p, m, x0, y0 + ch);
  CGPathAddCurveToPoint(p, m, x0, y0 + ch - k * ch, x0 + cw - k * cw, y0, x0 + cw, y0);
  CGPathCloseSubpath(p);
}
void CGPathCloseSubpath(const CGMutablePathRef& p) {
  if (p) p->add({CGPath::Op::Close, {0, 0, 0, 0, 0, 0}});
}
CGRect CGPathGetBoundingBox(const CGPathRef& p) { return p ? p->boundingBox() : CGRectZero; }

void CGContextBeginPath(CGContextRef c) {
  if (auto cr = cairoOf(c)) cairo_new_path(cr);
}
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (auto cr = cairoOf(c)) cairo_move_to(cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y) {
  if (auto cr = cairoOf(c)) cairo_line_to(cr, x, y);
}
void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  CGPath p;
  // A one-element path lets `apply` raise the quad to a cubic from the context's current point.
  p.add({CGPath::Op::Quad, {cpx, cpy, x, y, 0, 0}});
  p.apply(cr);
}
void CGContextAddCurveToPoint(CGContextRef c, CGFloat a, CGFloat b, CGFloat d, CGFloat e, CGFloat x, CGFloat y) {
  if (auto cr = cairoOf(c)) cairo_curve_to(cr, a, b, d, e, x, y);
}
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat r, CGFloat a0, CGFloat a1, int clockwise) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  CGPath p;
  // Routed through `apply` so the clockwise flag picks cairo_arc or cairo_arc_negative in one
  // place.
  p.add({CGPath::Op::Arc, {x, y, r, a0, a1, clockwise ? 1.0 : 0.0}});
  p.apply(cr);
}
void CGContextAddRect(CGContextRef c, CGRect r) {
  if (auto cr = cairoOf(c)) cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddEllipseInRect(CGContextRef c, CGRect r) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  auto p = CGPathCreateMutable();
  // Built with no transform; applying it starts a new subpath at the ellipse's right-hand point.
  CGPathAddEllipseInRect(p, nullptr, r);
  p->apply(cr);
}
void CGContextAddPath(CGContextRef c, const CGPathRef& path) {
  if (auto cr = cairoOf(c); cr && path) path->apply(cr);
}
void CGContextClosePath(CGContextRef c) {
  if (auto cr = cairoOf(c)) cairo_close_path(cr);
}
void CGContextFillPath(CGContextRef c) { fillPath(c, false, false); }
void CGContextEOFillPath(CGContextRef c) { fillPath(c, true, false); }
void CGContextStrokePath(CGContextRef c) { strokePath(c); }
void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode) {
  switch (mode) {
    case kCGPathFill: fillPath(c, false, false); break;
    case kCGPathEOFill: fillPath(c, true, false); break;
    case kCGPathStroke: strokePath(c); break;
    // The fill keeps the path so the stroke draws the same outline; each of the two paints its own
    // shadow.
    case kCGPathFillStroke: fillPath(c, false, true); strokePath(c); break;
    case kCGPathEOFillStroke: fillPath(c, true, true); strokePath(c); break;
  }
}
void CGContextClip(CGContextRef c) {
  if (auto cr = cairoOf(c)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // cairo_clip intersects with the existing clip and clears the current path.
    cairo_clip(cr);
  }
}
void CGContextEOClip(CGContextRef c) {
  if (auto cr = cairoOf(c)) {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    // Puts back the non-zero rule so later uses of the context's fill rule see the default.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
}
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect r) {
  CGContextBeginPath(c);
  CGContextAddEllipseInRect(c, r);
  strokePath(c);
}
void CGContextSetLineCap(CGContextRef c, CGLineCap cap) {
  if (auto cr = cairoOf(c))
    cairo_set_line_cap(cr, cap == kCGLineCapRound ? CAIRO_LINE_CAP_ROUND
                           : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join) {
  if (auto cr = cairoOf(c))
    cairo_set_line_join(cr, join == kCGLineJoinRound ? CAIRO_LINE_JOIN_ROUND
                            : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count) {
  // A null `lengths` passes zero dashes, which turns dashing off.
  if (auto cr = cairoOf(c)) cairo_set_dash(cr, lengths, static_cast<int>(lengths ? count : 0), phase);
}
void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
  if (auto cr = cairoOf(c)) cairo_rotate(cr, angle);
}
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) {
  if (auto cr = cairoOf(c)) {
    cairo_matrix_t m;
    // CoreGraphics' a, b, c, d, tx, ty are in the same order as Cairo's xx, yx, xy, yy, x0, y0.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
  }
}
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, const UIColor* color) {
  cairo_t* cr = cairoOf(c);
  if (!cr) return;
  // Creates the context's shadow stack on first use; the new shadow replaces the current one until
  // a restore.
  Shadow* s = &stackOf(cr, true)->current;
  // A null colour turns the shadow off; negative blur is treated as none.
  s->on = color != nullptr;
  s->offset = offset;
  s->blur = std::max<CGFloat>(0, blur);
  s->color = color ? *color : UIColor::clearColor();
}
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
  // Black at one-third opacity.
  UIColor shadow(0, 0, 0, 1.0 / 3);
  CGContextSetShadowWithColor(c, offset, blur, &shadow);
}

CGGradientRef CGGradientCreateWithColors(std::vector<UIColor> colors, std::vector<CGFloat> locations) {
  // No colours, or locations that do not pair one-to-one with the colours, give a null gradient.
  if (colors.empty() || (!locations.empty() && locations.size() != colors.size())) return nullptr;
  auto g = std::make_shared<CGGradient>();
  // Missing locations are spread evenly: three colours get 0, 0.5 and 1, and a single colour gets
  // 0.
  if (locations.empty())
    for (size_t i = 0; i < colors.size(); ++i)
      locations.push_back(colors.size() == 1 ? 0 : CGFloat(i) / CGFloat(colors.size() - 1));
  g->colors = std::move(colors);
  g->locations = std::move(locations);
  return g;
}

void CGContextDrawLinearGradient(CGContextRef c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 unsigned options) {
  cairo_t* cr = cairoOf(c);
  if (!cr || !gradient) return;
  cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (size_t i = 0; i < gradient->colors.size(); ++i) {
    const UIColor& col = gradient->colors[i];
    cairo_pattern_add_color_stop_rgba(p, gradient->locations[i], col.red(), col.green(), col.blue(), col.alpha());
  }
  // Beyond its ends a gradient paints nothing unless asked to extend; with one side only, the
  // other side is cut by a clip across the gradient's axis.
  bool before = options & kCGGradientDrawsBeforeStartLocation, after = options & kCGGradientDrawsAfterEndLocation;
  // Padding extends the end colours both ways; one-sided requests are cut back by the clip below.
  cairo_pattern_set_extend(p, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_save(cr);
  if (before != after) {
    double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
    // A zero-length axis has no direction, so no clip is made.
    if (len > 0) {
      // `big` is how far the clip reaches on each side; beyond it the gradient is not drawn.
      double ux = dx / len, uy = dy / len, big = 1e5;
      CGPoint edge = before ? end : start;
      double sign = before ? -1 : 1;  // keep the side towards the other end
      // A large rectangle whose near edge runs through `edge` across the axis: for start (0,0),
      // end (10,0) and only after-end, it keeps x ≥ 0 and cuts the padding before the start.
      cairo_move_to(cr, edge.x - uy * big, edge.y + ux * big);
      cairo_line_to(cr, edge.x + uy * big, edge.y - ux * big);
      cairo_line_to(cr, edge.x + uy * big + sign * ux * big, edge.y - ux * big + sign * uy * big);
      cairo_line_to(cr, edge.x - uy * big + sign * ux * big, edge.y + ux * big + sign * uy * big);
      cairo_close_path(cr);
      cairo_clip(cr);
    }
  }
  cairo_set_source(cr, p);
  // Paints across the whole current clip at the context alpha; the restore drops the clip made
  // above.
  cairo_paint_with_alpha(cr, c->alpha);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
}

void CGContextDrawImage(CGContextRef c, CGRect rect, const std::shared_ptr<CGImage>& image) {
  cairo_t* cr = cairoOf(c);
  // An empty or negative-sized rectangle draws nothing.
  if (!cr || !image || rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_translate(cr, rect.origin.x, rect.origin.y);
  // Maps image pixels onto the rectangle: a 200×100 image in a 50×50 rectangle is scaled by 0.25
  // and 0.5.
  cairo_scale(cr, rect.size.width / image->width(), rect.size.height / image->height());
  cairo_set_source_surface(cr, image->surface(), 0, 0);
  // The pattern's filter decides how pixels are sampled when the image is scaled.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, c->alpha);
  cairo_restore(cr);
}
