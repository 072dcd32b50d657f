/*
 * Stores colours as RGBA components clamped to 0...1 at construction, or as a pattern image with
 * only an alpha. colorWithHue converts HSB to RGB with the six-sector formula, and getHue runs the
 * inverse. The getters refuse pattern colours. Equality compares the components within
 * DBL_EPSILON, while pattern colours compare by image pointer and alpha.
 */
#include "platform/uikit/UIColor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {
// Any out-of-range input is pinned to the nearest end, e.g. 1.5 becomes 1 and -0.2 becomes 0.
CGFloat clamp01(CGFloat v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

// Every component constructor clamps, so stored components are always within 0...1.
UIColor::UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : r_(clamp01(red)), g_(clamp01(green)), b_(clamp01(blue)), a_(clamp01(alpha)) {}

UIColor UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return {red, green, blue, alpha};
}

UIColor UIColor::colorWithWhite(CGFloat white, CGFloat alpha) { return {white, white, white, alpha}; }

UIColor UIColor::colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha) {
  hue = clamp01(hue);
  saturation = clamp01(saturation);
  brightness = clamp01(brightness);
  // With no saturation the hue does not matter and the colour is a grey of the given brightness.
  if (saturation <= 0) return {brightness, brightness, brightness, alpha};
  // Hue 1 is folded to 0 so that sector stays in 0...5; both mean red.
  CGFloat h = (hue >= 1 ? 0 : hue) * 6;
  int sector = static_cast<int>(std::floor(h));
  CGFloat f = h - sector;
  CGFloat p = brightness * (1 - saturation);
  CGFloat q = brightness * (1 - saturation * f);
  CGFloat t = brightness * (1 - saturation * (1 - f));
  // Example: hue 0.5, saturation 1, brightness 1 gives h = 3, sector 3, f = 0, p = 0, q = 1, so
  // the result is (0, 1, 1), cyan.
  switch (sector) {
    case 0: return {brightness, t, p, alpha};
    case 1: return {q, brightness, p, alpha};
    case 2: return {p, brightness, t, alpha};
    case 3: return {p, q, brightness, alpha};
    case 4: return {t, p, brightness, alpha};
    // Covers sector 5 (magenta to red).
    default: return {brightness, p, q, alpha};
  }
}

UIColor UIColor::colorWithPatternImage(std::shared_ptr<UIImage> image) {
  // The components keep their defaults (opaque black); only the image is set.
  UIColor c;
  c.pattern_ = std::move(image);
  return c;
}

UIColor UIColor::colorWithAlphaComponent(CGFloat alpha) const {
  UIColor c = *this;
  // A pattern colour keeps its image and changes only its alpha.
  c.a_ = clamp01(alpha);
  return c;
}

bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  // Returns before writing anything, so the caller's variables keep their previous values.
  if (pattern_) return false;
  if (red) *red = r_;
  if (green) *green = g_;
  if (blue) *blue = b_;
  if (alpha) *alpha = a_;
  return true;
}

bool UIColor::getWhite(CGFloat* white, CGFloat* alpha) const {
  if (pattern_) return false;
  // A weighted luma of the components. Example: pure red gives white 0.299.
  if (white) *white = 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
  if (alpha) *alpha = a_;
  return true;
}

bool UIColor::getHue(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const {
  if (pattern_) return false;
  CGFloat mx = std::max({r_, g_, b_}), mn = std::min({r_, g_, b_});
  CGFloat d = mx - mn;
  CGFloat h = 0;
  if (d > 0) {
    // The hue comes from whichever channel is largest; fmod and the later +1 keep the red sector
    // in 0...1. Example: (0, 1, 1) has its maximum in green, giving (1 - 0) / 1 + 2 = 3, then 3 /
    // 6 = 0.5.
    if (mx == r_)
      h = std::fmod((g_ - b_) / d, 6.0);
    else if (mx == g_)
      h = (b_ - r_) / d + 2;
    else
      h = (r_ - g_) / d + 4;
    h /= 6;
    if (h < 0) h += 1;
  }
  if (hue) *hue = h;
  // Black has no maximum to divide by, so its saturation is 0.
  if (saturation) *saturation = mx > 0 ? d / mx : 0;
  if (brightness) *brightness = mx;
  if (alpha) *alpha = a_;
  return true;
}

bool UIColor::isEqual(const UIColor& other) const {
  // If either colour is a pattern, only the image pointer and alpha count, so a pattern colour
  // never equals an RGBA colour.
  if (pattern_ || other.pattern_) return pattern_ == other.pattern_ && std::fabs(a_ - other.a_) <= DBL_EPSILON;
  return std::fabs(r_ - other.r_) <= DBL_EPSILON && std::fabs(g_ - other.g_) <= DBL_EPSILON &&
         std::fabs(b_ - other.b_) <= DBL_EPSILON && std::fabs(a_ - other.a_) <= DBL_EPSILON;
}

std::string UIColor::description() const {
  // Four values in 0...1 at three decimals fit easily in 96 bytes.
  char buf[96];
  if (pattern_)
    std::snprintf(buf, sizeof buf, "pattern %.3f", a_);
  else
    std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f", r_, g_, b_, a_);
  return buf;
}
