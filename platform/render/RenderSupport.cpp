#include "platform/render/RenderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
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

namespace {

// Paints `image` into `rect` and fills its shape with `tint` (the colour IN it), onto whatever the
// target holds (a fresh group, or a cached picture of the same thing).
void paintTinted(cairo_t* cr, const UIImage& image, CGRect rect, const UIColor& tint) {
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  image.drawInRect(rect, kCGBlendModeNormal, 1);
  cairo_set_operator(cr, CAIRO_OPERATOR_IN);
  setColor(cr, tint);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cr);
}

// Pictures of tinted images as drawn at one size and place on the pixel grid: a level bar's
// track, a slider's track, an icon are drawn again on every frame that touches them, each time
// a group, up to nine scaled pieces and a fill. A picture is kept from the second time the same
// drawing is asked for (a bar's fill, whose width changes every frame, is never kept), and painted
// back through the same clip as the group it stands for: the pixels are the same.
struct TintedKey {
  const void* bitmap;
  double caps[4];
  int orientation, resizing;
  bool vector;
  double imageScale;
  double tint[4];
  double xx, yy, fracX, fracY;  // the user-to-device scale and where the rect starts within its pixel
  double width, height;         // the rect, in points
  auto tie() const {
    return std::tie(bitmap, caps[0], caps[1], caps[2], caps[3], orientation, resizing, vector, imageScale, tint[0],
                    tint[1], tint[2], tint[3], xx, yy, fracX, fracY, width, height);
  }
  bool operator<(const TintedKey& o) const { return tie() < o.tie(); }
};

struct TintedPicture {
  std::shared_ptr<CGImage> bitmap;  // keeps the bitmap (and with it the key's address) alive
  cairo_surface_t* surface = nullptr;
  size_t bytes = 0;
  unsigned long used = 0;
};

class TintedCache {
 public:
  static constexpr size_t kMaxBytes = 8 << 20;
  static constexpr size_t kMaxPictureBytes = 1 << 20;
  static constexpr size_t kMaxSeen = 64;

  ~TintedCache() { clear(); }
  void clear() {
    for (auto& [key, picture] : pictures_) cairo_surface_destroy(picture.surface);
    pictures_.clear();
    seen_.clear();
    bytes_ = 0;
  }
  // The kept picture, or null; `keep` says whether one should be made now (asked for before).
  TintedPicture* find(const TintedKey& key, bool& keep) {
    ++clock_;
    if (auto it = pictures_.find(key); it != pictures_.end()) {
      it->second.used = clock_;
      keep = false;
      return &it->second;
    }
    keep = seen_.count(key) > 0;
    if (!keep) {
      if (seen_.size() >= kMaxSeen) seen_.clear();
      seen_.insert(key);
    }
    return nullptr;
  }
  TintedPicture* add(const TintedKey& key, TintedPicture picture) {
    seen_.erase(key);
    while (bytes_ + picture.bytes > kMaxBytes && !pictures_.empty()) {
      auto oldest = std::min_element(pictures_.begin(), pictures_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      bytes_ -= oldest->second.bytes;
      cairo_surface_destroy(oldest->second.surface);
      pictures_.erase(oldest);
    }
    bytes_ += picture.bytes;
    picture.used = clock_;
    return &pictures_.emplace(key, std::move(picture)).first->second;
  }

 private:
  std::map<TintedKey, TintedPicture> pictures_;
  std::set<TintedKey> seen_;
  size_t bytes_ = 0;
  unsigned long clock_ = 0;
};

TintedCache& tintedCache() {
  static TintedCache* cache = new TintedCache();  // main thread only; never destroyed
  return *cache;
}

// Draws the tinted image from a kept picture (made now when it is asked for a second time); false
// when it cannot be kept (a turned or mirrored drawing, another operator, a huge picture).
bool drawTintedFromCache(cairo_t* cr, const UIImage& image, CGRect rect, const UIColor& tint, double alpha) {
  if (!image.CGImage() || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  double x0 = rect.origin.x, y0 = rect.origin.y, x1 = CGRectGetMaxX(rect), y1 = CGRectGetMaxY(rect);
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  const double left = std::floor(x0), top = std::floor(y0);
  const double w = std::ceil(x1) - left, h = std::ceil(y1) - top;
  if (w < 1 || h < 1 || w * h * 4 > TintedCache::kMaxPictureBytes) return false;
  const UIEdgeInsets c = image.capInsets();
  TintedKey key{image.CGImage().get(), {c.top, c.left, c.bottom, c.right}, int(image.imageOrientation()),
                int(image.resizingMode()), bool(image.vectorDrawer()), image.scale(),
                {tint.red(), tint.green(), tint.blue(), tint.alpha()}, m.xx, m.yy, x0 - left, y0 - top,
                rect.size.width, rect.size.height};
  bool keep = false;
  TintedPicture* picture = tintedCache().find(key, keep);
  if (!picture && !keep) return false;
  if (!picture) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return false;
    }
    cairo_t* pc = cairo_create(surface);
    // The same user space, moved by whole pixels: every piece lands on the same pixel grid.
    cairo_matrix_t moved = m;
    moved.x0 -= left;
    moved.y0 -= top;
    cairo_set_matrix(pc, &moved);
    UIGraphicsPushContext(pc, rect.size, 1);
    paintTinted(pc, image, rect, tint);
    UIGraphicsPopContext();
    cairo_destroy(pc);
    cairo_surface_flush(surface);
    picture = tintedCache().add(key, {image.CGImage(), surface, size_t(w * h * 4)});
  }
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, picture->surface, left, top);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return true;
}

}  // namespace

void drawImage(cairo_t* cr, const UIImage& image, CGRect rect, const UIColor* tint, double alpha) {
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  if (tint && drawTintedFromCache(cr, image, rect, *tint, alpha)) return;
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
