/*
 * Wraps ARGB32 Cairo image surfaces as CGImage and layers a UIImage on top that adds scale,
 * orientation, cap insets, rendering mode and an optional vector drawer. Images come from PNG or
 * JPEG bytes, files, vector drawers or a name looked up in the bundle's resources. Each decoder
 * rejects headers beyond kMaxSide before allocating. Named images go through a mutex-guarded cache
 * that holds small bitmaps for good and large ones only while they are in use. Drawing goes into
 * the current UIGraphics context, as one piece, a redrawn vector or nine cap-preserving pieces.
 * The encoders first render non-Up orientations upright.
 */
#include "platform/uikit/UIImage.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIGraphics.h"

// --- CGImage ---

CGImage::CGImage(cairo_surface_t* surface) : surface_(surface) {}

CGImage::~CGImage() {
  if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<CGImage> CGImage::create(int width, int height) {
  // Anything outside 1...kMaxSide on either side is refused with null before Cairo allocates.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return std::make_shared<CGImage>(s);
}

int CGImage::width() const { return cairo_image_surface_get_width(surface_); }
int CGImage::height() const { return cairo_image_surface_get_height(surface_); }

uint32_t CGImage::pixel(int x, int y) const {
  // Out-of-range coordinates read as 0, a fully transparent pixel.
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  // The flush makes drawing still pending in Cairo visible before the bytes are read directly.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  uint32_t v;
  // Native-endian ARGB32 as Cairo stores it: alpha in the top byte, colour premultiplied by alpha.
  std::memcpy(&v, data + y * stride + x * 4, 4);
  return v;
}

namespace {

// Guards gNamed and gNamedSource. imageNamed holds it through its file reads and its call to the
// source, so a source must not call imageNamed itself.
std::mutex gNamedMutex;
// A named image is made once and handed out again. Bitmaps above kNamedHeldBytes (the launch
// picture and the video cover: megabytes each, needed on one screen) are kept only while someone
// uses them and made again when asked for after that; smaller ones are kept for the process.
constexpr size_t kNamedHeldBytes = size_t{1} << 20;
struct NamedImage {
  std::shared_ptr<UIImage> held;
  // Both kinds of entry set `used`, so one weak lock finds any image still alive. A large image
  // whose users are gone falls through and is loaded again.
  std::weak_ptr<UIImage> used;
};
std::map<std::string, NamedImage> gNamed;
UIImage::NamedImageSource gNamedSource;

// Caches `image` under `name` (caller holds gNamedMutex) and returns it.
std::shared_ptr<UIImage> rememberNamed(const std::string& name, std::shared_ptr<UIImage> image) {
  const auto& bitmap = image->CGImage();
  const size_t bytes = bitmap ? size_t(bitmap->width()) * size_t(bitmap->height()) * 4 : 0;
  // For example, 512 × 512 pixels is exactly 1 MiB and is held, while 1024 × 1024 is 4 MiB and is
  // only weakly remembered.
  gNamed[name] = bytes > kNamedHeldBytes ? NamedImage{nullptr, image} : NamedImage{image, image};
  return image;
}

// Display coordinates (points) of the bitmap's coordinates for an orientation; bw × bh is the
// bitmap's size in points.
cairo_matrix_t orientationMatrix(UIImageOrientation o, double bw, double bh) {
  cairo_matrix_t m;
  // Cairo maps x' = xx·x + xy·y + x0 and y' = yx·x + yy·y + y0. For Left, x' = y and y' = bw − x,
  // so the bitmap's top-right corner (bw, 0) lands at (0, 0).
  switch (o) {
    case UIImageOrientationUp: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case UIImageOrientationDown: cairo_matrix_init(&m, -1, 0, 0, -1, bw, bh); break;
    case UIImageOrientationLeft: cairo_matrix_init(&m, 0, -1, 1, 0, 0, bw); break;
    case UIImageOrientationRight: cairo_matrix_init(&m, 0, 1, -1, 0, bh, 0); break;
    case UIImageOrientationUpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, bw, 0); break;
    case UIImageOrientationDownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, bh); break;
    case UIImageOrientationLeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;  // transposed
    case UIImageOrientationRightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, bh, bw); break;
  }
  return m;
}

bool swapsAxes(UIImageOrientation o) {
  return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
         o == UIImageOrientationRightMirrored;
}

struct PngReader {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // Reading past the end reports an error, so truncated data makes Cairo fail instead of reading
  // beyond the vector.
  if (r->pos + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The header's size is checked first, so that a small file cannot make the decoder allocate a
// huge bitmap. IHDR is always the first chunk: width and height are bytes 16...23, big-endian.
std::shared_ptr<CGImage> decodePng(const std::vector<uint8_t>& data, bool& tooLarge) {
  // Data shorter than 24 bytes skips this check and is left to Cairo, which rejects it.
  if (data.size() >= 24) {
    auto be32 = [&](size_t at) {
      return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    if (be32(16) > uint32_t(CGImage::kMaxSide) || be32(20) > uint32_t(CGImage::kMaxSide)) {
      tooLarge = true;
      return nullptr;
    }
  }
  PngReader reader{&data};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // An ARGB32 surface is adopted as is, and the CGImage takes over its reference.
  if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return std::make_shared<CGImage>(s);
  // Other formats (RGB24, A8) are converted so every bitmap is ARGB32.
  auto img = CGImage::create(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
  if (img) {
    cairo_t* cr = cairo_create(img->surface());
    cairo_set_source_surface(cr, s, 0, 0);
    // The default OVER onto a fully transparent surface copies the pixels over unchanged.
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(s);
  return img;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // The decoder's pixel buffer: kept here, in memory, so that the error path still sees it after
  // the long jump (a local assigned after setjmp would be indeterminate there).
  unsigned char* rows = nullptr;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back into the decoder
// or encoder.
void jpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(err->jump, 1);
}

// Plain-data decoding: no object with a destructor lives across the setjmp. The header's size is
// checked before the pixel buffer is allocated (see decodePng).
std::shared_ptr<CGImage> decodeJpeg(const std::vector<uint8_t>& data, bool& tooLarge) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  // All failures land here: libjpeg errors, an oversized header and a failed allocation. err.rows
  // is null until allocated, so freeing it is harmless.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(err.rows);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), data.size());
  jpeg_read_header(&info, TRUE);
  // The check runs after reading the header but before jpeg_start_decompress and the pixel buffer,
  // so an oversized image costs no allocation.
  if (info.image_width > unsigned(CGImage::kMaxSide) || info.image_height > unsigned(CGImage::kMaxSide)) {
    tooLarge = true;
    std::longjmp(err.jump, 1);
  }
  // Asks libjpeg for three bytes per pixel, the layout the buffer size and the packing loop below
  // assume.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  unsigned w = info.output_width, h = info.output_height;
  err.rows = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 3));
  if (!err.rows) std::longjmp(err.jump, 1);
  unsigned char* rows = err.rows;
  while (info.output_scanline < h) {
    unsigned char* row = rows + static_cast<size_t>(info.output_scanline) * w * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  auto img = CGImage::create(static_cast<int>(w), static_cast<int>(h));
  if (img) {
    cairo_surface_flush(img->surface());
    unsigned char* dst = cairo_image_surface_get_data(img->surface());
    int stride = cairo_image_surface_get_stride(img->surface());
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        const unsigned char* p = rows + (static_cast<size_t>(y) * w + x) * 3;
        // Packed as opaque ARGB32, so premultiplied and straight colour are the same.
        uint32_t v = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        std::memcpy(dst + y * stride + x * 4, &v, 4);
      }
    // Tells Cairo its data was written directly, so any cached copy is dropped.
    cairo_surface_mark_dirty(img->surface());
  }
  std::free(rows);
  return img;
}

// Only the leading bytes are checked; imageWithData treats anything matching neither test as
// unsupported.
bool isPng(const std::vector<uint8_t>& d) { return d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N'; }
bool isJpeg(const std::vector<uint8_t>& d) { return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8; }

std::optional<std::vector<uint8_t>> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image as shown, in pixels (orientation applied), on a new bitmap.
std::shared_ptr<CGImage> renderUpright(const UIImage& image) {
  CGSize s = image.size();
  // Only a size check: dimensions CGImage::create refuses make this return null before any
  // drawing.
  auto out = CGImage::create(static_cast<int>(std::lround(s.width * image.scale())),
                             static_cast<int>(std::lround(s.height * image.scale())));
  if (!out) return nullptr;
  UIGraphicsBeginImageContextWithOptions(s, false, image.scale());
  // Drawn without caps: the whole bitmap, turned.
  UIImage plain(image.CGImage(), image.scale(), image.imageOrientation());
  plain.drawInRect({{0, 0}, s});
  auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return drawn ? drawn->CGImage() : nullptr;
}

}  // namespace

// --- UIImage ---

UIImage::UIImage(std::shared_ptr<::CGImage> bitmap, CGFloat scale, UIImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(std::shared_ptr<::CGImage> bitmap, CGFloat scale, int orientation) {
  // 0...7 covers the eight UIImageOrientation values.
  if (!bitmap || orientation < 0 || orientation > 7) return nullptr;
  return std::make_shared<UIImage>(std::move(bitmap), scale, static_cast<UIImageOrientation>(orientation));
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<uint8_t>& data, CGFloat scale) {
  std::shared_ptr<::CGImage> bitmap;
  bool tooLarge = false;
  if (isPng(data))
    bitmap = decodePng(data, tooLarge);
  else if (isJpeg(data))
    bitmap = decodeJpeg(data, tooLarge);
  // tooLarge is tested before bitmap, so an oversized image gets its own log message even though
  // the bitmap is also null.
  if (tooLarge) {
    NSLog("UIImage: refusing an image larger than %@ pixels a side", ::CGImage::kMaxSide);
    return nullptr;
  }
  if (!bitmap) {
    NSLog("UIImage: %@ bytes are not a PNG or JPEG image", data.size());
    return nullptr;
  }
  return std::make_shared<UIImage>(std::move(bitmap), scale, UIImageOrientationUp);
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  auto data = readAll(path);
  if (!data) {
    NSLog("UIImage: cannot read %@", path);
    return nullptr;
  }
  std::string stem = std::filesystem::path(path).stem().string();
  CGFloat scale = stem.ends_with("@3x") ? 3 : stem.ends_with("@2x") ? 2 : 1;
  return imageWithData(*data, scale);
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
  // Names with '/', ".", ".." or nothing at all are refused, so a lookup stays inside the resource
  // directories.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return nullptr;
  std::lock_guard lock(gNamedMutex);
  if (auto it = gNamed.find(name); it != gNamed.end()) {
    if (auto image = it->second.used.lock()) return image;
  }
  std::filesystem::path root = NSBundle::mainBundle().resourcePath();
  // Search order: images/ before the resource root, and in each the suffixes @2x.png, .png,
  // @3x.png, .jpg, then the bare name. The first regular file that decodes wins; a file that fails
  // to decode is skipped.
  for (const auto& dir : {root / "images", root}) {
    for (const char* suffix : {"@2x.png", ".png", "@3x.png", ".jpg", ""}) {
      std::filesystem::path p = dir / (name + suffix);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      auto image = imageWithContentsOfFile(p.string());
      if (!image) continue;
      image->name_ = name;
      return rememberNamed(name, std::move(image));
    }
  }
  // The source is asked only when no file matched, and its image is cached like a file's.
  if (gNamedSource) {
    if (auto image = gNamedSource(name)) {
      image->name_ = name;
      return rememberNamed(name, std::move(image));
    }
  }
  NSLog("UIImage: no image named %@", name);
  return nullptr;
}

void UIImage::setNamedImageSource(NamedImageSource source) {
  std::lock_guard lock(gNamedMutex);
  gNamedSource = std::move(source);
  // The cache is cleared so that names looked up before are resolved again with the new source.
  gNamed.clear();
}

std::shared_ptr<UIImage> UIImage::imageWithVectorDrawer(CGSize size, VectorDrawer drawer, CGFloat bitmapScale) {
  if (!drawer || size.width <= 0 || size.height <= 0 || bitmapScale <= 0) return nullptr;
  // Each side is rounded up to whole pixels and capped at kMaxSide. For example, 10.5 × 4 points
  // at scale 2 gives 21 × 8 pixels.
  int w = static_cast<int>(std::ceil(std::min<double>(size.width * bitmapScale, CGImage::kMaxSide)));
  int h = static_cast<int>(std::ceil(std::min<double>(size.height * bitmapScale, CGImage::kMaxSide)));
  auto bitmap = CGImage::create(w, h);
  if (!bitmap) return nullptr;
  cairo_t* cr = cairo_create(bitmap->surface());
  // The drawer paints in points. The horizontal and vertical factors can differ slightly after
  // rounding: 10.3 points at scale 2 becomes 21 pixels, a factor of about 2.039.
  cairo_scale(cr, double(w) / size.width, double(h) / size.height);
  drawer(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface());
  // The image's scale is taken from the rounded width, so size() comes back as the requested
  // width.
  auto image = std::make_shared<UIImage>(bitmap, double(w) / size.width, UIImageOrientationUp);
  // The drawer is kept so drawInRect can redraw sharply at any size rather than scaling the
  // bitmap.
  image->drawer_ = std::move(drawer);
  return image;
}

void UIImage::clearNamedCacheForTesting() {
  std::lock_guard lock(gNamedMutex);
  gNamed.clear();
}

CGSize UIImage::size() const {
  // Pixels are divided by scale and swapped for the rotated orientations. For example, a 200 × 100
  // bitmap at scale 2 with orientation Left is 50 × 100 points.
  CGSize s{bitmap_->width() / scale_, bitmap_->height() / scale_};
  return swapsAxes(orientation_) ? CGSize{s.height, s.width} : s;
}

std::shared_ptr<UIImage> UIImage::copy() const { return std::make_shared<UIImage>(*this); }

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
  auto c = copy();
  c->renderingMode_ = mode;
  return c;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
  auto c = copy();
  c->capInsets_ = insets;
  c->resizingMode_ = mode;
  return c;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(NSInteger leftCapWidth, NSInteger topCapHeight) const {
  CGSize s = size();
  UIEdgeInsets caps;
  // A cap of zero or below leaves that axis uncapped.
  if (leftCapWidth > 0) {
    caps.left = static_cast<CGFloat>(leftCapWidth);
    // The right cap takes all but one point after the left cap: for a width of 20 and a left cap
    // of 5, the right cap is 14 and the middle is 1 point wide.
    caps.right = std::max(0.0, s.width - caps.left - 1);
  }
  if (topCapHeight > 0) {
    caps.top = static_cast<CGFloat>(topCapHeight);
    caps.bottom = std::max(0.0, s.height - caps.top - 1);
  }
  return resizableImageWithCapInsets(caps, UIImageResizingMode::Stretch);
}

void UIImage::drawInRect(CGRect rect) const { drawInRect(rect, kCGBlendModeNormal, 1); }

void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

void UIImage::drawInRect(CGRect rect, int blendMode, CGFloat alpha) const {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  // Nothing is drawn without a current context or into an empty rectangle.
  if (!ctx || rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_t* cr = ctx->cairo();
  CGSize shown = size();
  double bw = bitmap_->width() / scale_, bh = bitmap_->height() / scale_;
  auto op = static_cast<cairo_operator_t>(cairoOperatorForBlendMode(static_cast<CGBlendMode>(blendMode)));

  // One piece: the part `src` of the shown image (points) drawn into `dst`.
  auto piece = [&](CGRect src, CGRect dst) {
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dst.origin.x, dst.origin.y);
    // Reading the steps backwards from the bitmap: pixels are divided by scale into points,
    // oriented into the shown image, shifted so `src` starts at 0, and then scaled and moved into
    // `dst`.
    cairo_scale(cr, dst.size.width / src.size.width, dst.size.height / src.size.height);
    cairo_translate(cr, -src.origin.x, -src.origin.y);
    cairo_matrix_t m = orientationMatrix(orientation_, bw, bh);
    cairo_transform(cr, &m);
    cairo_scale(cr, 1 / scale_, 1 / scale_);
    cairo_set_source_surface(cr, bitmap_->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  };

  UIEdgeInsets c = capInsets_;
  // The vector path runs only for an upright image without caps; otherwise the stored bitmap is
  // used.
  if (drawer_ && c == UIEdgeInsetsZero && orientation_ == UIImageOrientationUp) {
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // The drawing goes through a group, so the operator and alpha apply once to the finished
    // picture rather than to each shape the drawer makes.
    cairo_push_group(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    cairo_scale(cr, rect.size.width / shown.width, rect.size.height / shown.height);
    drawer_(cr, shown);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return;
  }
  if (c == UIEdgeInsetsZero) {
    piece({{0, 0}, shown}, rect);
    return;
  }
  // Nine pieces: the caps keep their size, the middle row and column stretch. Each piece samples
  // only its own part of the (upright) bitmap, so no cap colour bleeds into the stretched middle.
  auto bitmap = orientation_ == UIImageOrientationUp ? bitmap_ : renderUpright(*this);
  if (!bitmap) return;
  // For example, caps of 5 left and 5 right on a 20-point image drawn 100 wide give sx {0, 5, 15,
  // 20} and dx {0, 5, 95, 100}. The middle 10 source points stretch to 90.
  double sx[4] = {0, c.left, shown.width - c.right, shown.width};
  double sy[4] = {0, c.top, shown.height - c.bottom, shown.height};
  double dx[4] = {rect.origin.x, rect.origin.x + c.left, CGRectGetMaxX(rect) - c.right, CGRectGetMaxX(rect)};
  double dy[4] = {rect.origin.y, rect.origin.y + c.top, CGRectGetMaxY(rect) - c.bottom, CGRectGetMaxY(rect)};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sw = sx[i + 1] - sx[i], sh = sy[j + 1] - sy[j];
      double dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j];
      // Empty pieces are skipped. When the rectangle is narrower than both caps together, the
      // middle column's width is negative and it is dropped.
      if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
      // The sub-surface is in pixels, hence the multiplication by scale; the next scale maps those
      // pixels back to destination points.
      cairo_surface_t* part = cairo_surface_create_for_rectangle(bitmap->surface(), sx[i] * scale_, sy[j] * scale_,
                                                                 sw * scale_, sh * scale_);
      cairo_save(cr);
      cairo_rectangle(cr, dx[i], dy[j], dw, dh);
      cairo_clip(cr);
      cairo_translate(cr, dx[i], dy[j]);
      cairo_scale(cr, dw / (sw * scale_), dh / (sh * scale_));
      cairo_set_source_surface(cr, part, 0, 0);
      // PAD makes filtering at a piece's edge repeat its own border pixels instead of sampling
      // outside it.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_set_operator(cr, op);
      cairo_paint_with_alpha(cr, alpha);
      cairo_restore(cr);
      cairo_surface_destroy(part);
    }
}

std::vector<uint8_t> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
  std::vector<uint8_t> out;
  // Every failure, whether a null image, a failed upright render or an encoder error, yields an
  // empty vector.
  if (!image) return out;
  auto upright = image->imageOrientation() == UIImageOrientationUp ? image->CGImage() : renderUpright(*image);
  if (!upright) return out;
  cairo_surface_flush(upright->surface());
  if (cairo_surface_write_to_png_stream(upright->surface(), writePng, &out) != CAIRO_STATUS_SUCCESS) {
    NSLog("UIImagePNGRepresentation: encoding failed");
    out.clear();
  }
  return out;
}

namespace {
// Plain-data encoding; see decodeJpeg.
bool encodeJpeg(const unsigned char* rgb, int w, int h, int quality, unsigned char** buf, unsigned long* size) {
  jpeg_compress_struct info;
  JpegError err;
  // Shares decodeJpeg's error handling: a libjpeg error jumps back to setjmp and returns false.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output buffer and stores its address and size in *buf and *size; the
  // caller frees it.
  jpeg_mem_dest(&info, buf, size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(rgb + static_cast<size_t>(info.next_scanline) * w * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}
}  // namespace

std::vector<uint8_t> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality) {
  std::vector<uint8_t> out;
  if (!image) return out;
  auto upright = image->imageOrientation() == UIImageOrientationUp ? image->CGImage() : renderUpright(*image);
  if (!upright) return out;
  int w = upright->width(), h = upright->height();
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = upright->pixel(x, y);
      // JPEG has no alpha, so each pixel is flattened onto white. For example, a transparent pixel
      // (a = 0) becomes 255, and black at half alpha (a = 128) becomes 127.
      unsigned a = p >> 24;
      // Premultiplied colour over white: c + (255 − a).
      unsigned char* q = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      q[0] = static_cast<unsigned char>(std::min(255u, ((p >> 16) & 0xFF) + 255 - a));
      q[1] = static_cast<unsigned char>(std::min(255u, ((p >> 8) & 0xFF) + 255 - a));
      q[2] = static_cast<unsigned char>(std::min(255u, (p & 0xFF) + 255 - a));
    }
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // quality 0...1 maps to libjpeg's 1...100: 0.8 gives 80, 0 is raised to 1 and 1.5 is capped at
  // 100.
  int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  if (encodeJpeg(rgb.data(), w, h, q, &buf, &size)) out.assign(buf, buf + size);
  else NSLog("UIImageJPEGRepresentation: encoding failed");
  std::free(buf);
  return out;
}
