/*
 * Plain aggregates with defaulted equality compare field by field, so two rectangles covering one
 * area with opposite-signed sizes differ under == and match only under CGRectEqualToRect. Most
 * rectangle helpers standardize their input before measuring, while CGRectOffset and
 * UIEdgeInsetsInsetRect use the fields as given. The Translate, Scale and Rotate helpers all go
 * through CGAffineTransformConcat with the new step first, and the Apply helpers map values by the
 * formula written on the transform.
 */
#pragma once
// Geometry value types of the view layer: points, sizes, rectangles, edge insets and affine
// transforms, with the helpers the views and screens use. All values are in points (double).
#include <algorithm>
#include <cfloat>
#include <cmath>

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

struct CGVector {
  CGFloat dx = 0;
  CGFloat dy = 0;
  bool operator==(const CGVector&) const = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;
};

struct UIEdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const UIEdgeInsets&) const = default;
};

struct UIOffset {
  CGFloat horizontal = 0;
  CGFloat vertical = 0;
  bool operator==(const UIOffset&) const = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty
struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGVector CGVectorMake(CGFloat dx, CGFloat dy) { return {dx, dy}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return {top, left, bottom, right};
}
inline UIOffset UIOffsetMake(CGFloat h, CGFloat v) { return {h, v}; }

// A rectangle with a negative size is normalised first, as every rectangle helper does.
inline CGRect CGRectStandardize(CGRect r) {
  // Example: {{10, 0}, {-4, 5}} becomes {{6, 0}, {4, 5}}, the same area with a positive width.
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}
inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
// The absolute value gives the same width as standardizing would, without moving the origin.
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
inline CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
inline CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }
inline CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }
// Only a zero width or height counts; a negative size is not empty.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
// {{10, 0}, {-4, 5}} and {{6, 0}, {4, 5}} are equal here though == tells them apart.
inline bool CGRectEqualToRect(CGRect a, CGRect b) { return CGRectStandardize(a) == CGRectStandardize(b); }
inline bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }
inline bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }

// Half-open on the max edges: a point on the right or bottom edge is outside.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
  r = CGRectStandardize(r);
  // Example: in {{0, 0}, {10, 10}} the point (0, 0) is inside and (10, 5) is outside.
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}
inline bool CGRectContainsRect(CGRect outer, CGRect inner) {
  outer = CGRectStandardize(outer);
  inner = CGRectStandardize(inner);
  // Unlike CGRectContainsPoint the max edges are inclusive, so every rectangle contains itself.
  return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
         CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}
// The overlap, or an empty rectangle at the origin when the two do not overlap.
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
  // Rectangles that only touch give zero overlap: a ending at x 10 and b starting at x 10 make x1
  // == x0, so CGRectIntersectsRect is false for neighbours.
  if (x1 <= x0 || y1 <= y0) return CGRectZero;
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }
inline CGRect CGRectUnion(CGRect a, CGRect b) {
  // An empty side is dropped rather than stretching the box toward its origin: CGRectZero with
  // {{50, 50}, {10, 10}} gives {{50, 50}, {10, 10}}.
  if (CGRectIsEmpty(a)) return CGRectStandardize(b);
  if (CGRectIsEmpty(b)) return CGRectStandardize(a);
  a = CGRectStandardize(a);
  b = CGRectStandardize(b);
  CGFloat x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
  CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
  CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
  r = CGRectStandardize(r);
  // Example: {{0, 0}, {10, 10}} inset by 2 and 3 gives {{2, 3}, {6, 4}}; a dx above half the width
  // leaves a negative width.
  return {{r.origin.x + dx, r.origin.y + dy}, {r.size.width - 2 * dx, r.size.height - 2 * dy}};
}
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
  // No standardizing: a negative size stays negative.
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}
inline CGRect CGRectIntegral(CGRect r) {
  r = CGRectStandardize(r);
  // Example: {{0.5, 1.2}, {2, 3}} floors the origin to (0, 1) and ceils the max corner from (2.5,
  // 4.2) to (3, 5), giving {{0, 1}, {3, 4}}.
  CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  CGFloat x1 = std::ceil(CGRectGetMaxX(r)), y1 = std::ceil(CGRectGetMaxY(r));
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
inline CGRect UIEdgeInsetsInsetRect(CGRect r, UIEdgeInsets i) {
  // Works on the size as given; negative insets grow the rectangle.
  return {{r.origin.x + i.left, r.origin.y + i.top},
          {r.size.width - i.left - i.right, r.size.height - i.top - i.bottom}};
}
inline bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }

inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return {1, 0, 0, 1, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  CGFloat c = std::cos(angle), s = std::sin(angle);
  // With the formula above, x' = c*x - s*y and y' = s*x + c*y; at an angle of pi/2 the point (1,
  // 0) goes to about (0, 1).
  return {c, s, -s, c, 0, 0};
}
// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  // Example: translation (10, 0) then scale 2 gives tx 20, so (0, 0) maps to (20, 0).
  return {t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
  // The translation goes first, in t's input space: with t a scale of 2, translating by (5, 0)
  // yields tx 10.
  return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
  return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
  return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}
inline bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
inline CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
  // tx and ty are left out, and a flip or rotation can give a negative width or height.
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// The bounding box of the transformed corners.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
  r = CGRectStandardize(r);
  CGPoint p[4] = {CGPointApplyAffineTransform(r.origin, t),
                  CGPointApplyAffineTransform({CGRectGetMaxX(r), r.origin.y}, t),
                  CGPointApplyAffineTransform({r.origin.x, CGRectGetMaxY(r)}, t),
                  CGPointApplyAffineTransform({CGRectGetMaxX(r), CGRectGetMaxY(r)}, t)};
  // Starting from the first corner instead of infinities keeps the box tight with no sentinel
  // values.
  CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  // Example: {{0, 0}, {2, 1}} rotated by pi/2 has corners at about (0, 0), (0, 2), (-1, 0) and
  // (-1, 2), so the box is {{-1, 0}, {1, 2}}.
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}
