#include "platform/render/RenderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/uikit/UIGraphics.h"

namespace render {

void setColor(cairo_t* cr, const UIColor& c, double alpha) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
}

void roundedRectPath(cairo_t* cr, CGRect r, double radius) {
  double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void fillRoundedRect(cairo_t* cr, CGRect r, double radius, const UIColor& c) {
  roundedRectPath(cr, r, radius);
  setColor(cr, c);
  cairo_fill(cr);
}

void hairline(cairo_t* cr, CGPoint a, CGPoint b, const UIColor& c, double scale) {
  double w = 1 / std::max(scale, 1.0);
  auto snap = [&](double v) { return (std::floor(v * scale) + 0.5) / scale; };
  cairo_save(cr);
  if (a.y == b.y) a.y = b.y = snap(a.y);
  if (a.x == b.x) a.x = b.x = snap(a.x);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_set_line_width(cr, w);
  setColor(cr, c);
  cairo_stroke(cr);
  cairo_restore(cr);
}

namespace {
// Three box blurs approximate a Gaussian; `data` is an A8 bitmap.
void boxBlur(std::vector<uint8_t>& data, int w, int h, int stride, int radius) {
  if (radius < 1) return;
  std::vector<uint8_t> tmp(data.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      int sum = 0;
      const uint8_t* row = &data[y * stride];
      for (int x = -radius; x <= radius; ++x) sum += row[std::clamp(x, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[y * stride + x] = static_cast<uint8_t>(sum / (2 * radius + 1));
        sum += row[std::min(x + radius + 1, w - 1)] - row[std::max(x - radius, 0)];
      }
    }
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int y = -radius; y <= radius; ++y) sum += tmp[std::clamp(y, 0, h - 1) * stride + x];
      for (int y = 0; y < h; ++y) {
        data[y * stride + x] = static_cast<uint8_t>(sum / (2 * radius + 1));
        sum += tmp[std::min(y + radius + 1, h - 1) * stride + x] - tmp[std::max(y - radius, 0) * stride + x];
      }
    }
  }
}
}  // namespace

namespace {
// Blurred masks are costly (three box passes) and the same few shapes come back every frame
// (knobs, cards, popovers): they are kept by size, corner radius, blur and scale.
struct MaskKey {
  long w, h, radius, blur, scale;  // in 1/64 points
  auto operator<=>(const MaskKey&) const = default;
};
// Blurred masks by shape; the cache owns its surfaces and releases them when emptied or at exit.
struct MaskCache {
  std::map<MaskKey, cairo_surface_t*> masks;
  void clear() {
    for (auto& [key, surface] : masks) cairo_surface_destroy(surface);
    masks.clear();
  }
  ~MaskCache() { clear(); }
};
MaskCache& maskCache() {
  static MaskCache cache;
  return cache;
}

cairo_surface_t* blurredMask(CGSize size, double radius, double blur, double scale, double margin) {
  auto q = [](double v) { return std::lround(v * 64); };
  MaskKey key{q(size.width), q(size.height), q(radius), q(blur), q(scale)};
  auto& cache = maskCache();
  if (auto it = cache.masks.find(key); it != cache.masks.end()) return it->second;
  int w = static_cast<int>(std::ceil((size.width + 2 * margin) * scale));
  int h = static_cast<int>(std::ceil((size.height + 2 * margin) * scale));
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* m = cairo_create(mask);
  cairo_scale(m, scale, scale);
  roundedRectPath(m, {{margin, margin}, size}, radius);
  cairo_set_source_rgba(m, 0, 0, 0, 1);
  cairo_fill(m);
  cairo_destroy(m);
  cairo_surface_flush(mask);
  int stride = cairo_image_surface_get_stride(mask);
  unsigned char* pixels = cairo_image_surface_get_data(mask);
  std::vector<uint8_t> data(pixels, pixels + stride * h);
  boxBlur(data, w, h, stride, static_cast<int>(std::lround(blur * scale / 2)));
  std::memcpy(pixels, data.data(), data.size());
  cairo_surface_mark_dirty(mask);
  if (cache.masks.size() >= 128) cache.clear();
  cache.masks.emplace(key, mask);
  return mask;
}
}  // namespace

void shadow(cairo_t* cr, CGRect r, double radius, double blur, CGSize offset, const UIColor& c, double scale) {
  if (c.alpha() <= 0 || r.size.width <= 0 || r.size.height <= 0) return;
  scale = std::max(scale, 1.0);
  // The blurred mask is made at device resolution, a little beyond the blur on every side.
  double margin = blur * 1.5 + 1;
  if ((r.size.width + 2 * margin) * scale > 8192 || (r.size.height + 2 * margin) * scale > 8192) return;
  cairo_surface_t* mask = blurredMask(r.size, radius, blur, scale, margin);
  cairo_save(cr);
  cairo_translate(cr, r.origin.x - margin + offset.width, r.origin.y - margin + offset.height);
  cairo_scale(cr, 1 / scale, 1 / scale);
  setColor(cr, c);
  cairo_mask_surface(cr, mask, 0, 0);
  cairo_restore(cr);
}

void drawImage(cairo_t* cr, const UIImage& image, CGRect rect, const UIColor* tint, double alpha) {
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  CGSize size{rect.size.width, rect.size.height};
  UIGraphicsPushContext(cr, size, 1);
  if (tint) {
    // The tint takes the image's shape: paint the image, then the colour IN it. The clip keeps the
    // group (an offscreen surface as large as the clip) to the image's rectangle.
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_push_group(cr);
    image.drawInRect(rect, kCGBlendModeNormal, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_IN);
    setColor(cr, *tint);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  } else {
    image.drawInRect(rect, kCGBlendModeNormal, alpha);
  }
  UIGraphicsPopContext();
}

void chevron(cairo_t* cr, CGPoint center, double width, double height, const UIColor& c, double lineWidth, bool right) {
  cairo_save(cr);
  double dx = right ? width / 2 : -width / 2;
  cairo_move_to(cr, center.x - dx, center.y - height / 2);
  cairo_line_to(cr, center.x + dx, center.y);
  cairo_line_to(cr, center.x - dx, center.y + height / 2);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColor(cr, c);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void checkmark(cairo_t* cr, CGRect r, const UIColor& c, double lineWidth) {
  cairo_save(cr);
  cairo_move_to(cr, r.origin.x, r.origin.y + r.size.height * 0.55);
  cairo_line_to(cr, r.origin.x + r.size.width * 0.36, r.origin.y + r.size.height);
  cairo_line_to(cr, r.origin.x + r.size.width, r.origin.y);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColor(cr, c);
  cairo_stroke(cr);
  cairo_restore(cr);
}

UIColor lighter(const UIColor& c, double amount) {
  return {c.red() + (1 - c.red()) * amount, c.green() + (1 - c.green()) * amount, c.blue() + (1 - c.blue()) * amount,
          c.alpha()};
}

}  // namespace render
