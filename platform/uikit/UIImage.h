#pragma once
// An immutable image: a bitmap (CGImage, premultiplied ARGB on a Cairo image surface), the scale
// of that bitmap (pixels per point), the orientation it is shown in, how it is tinted (template
// images take the tint of the view showing them) and its stretchable caps.
//
// Images are shared (std::shared_ptr); "no image" is null. Named images are looked up in the
// resource folder's images/ (then the folder itself) as "<name>@2x.png", "<name>.png" or
// "<name>.jpg", and cached by name like every named image.
//
// Threads: creating and reading images is safe from any thread; the named-image cache is locked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationTypes.h"
#include "platform/uikit/CGGeometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

// A bitmap on a Cairo ARGB32 image surface; owns the surface.
class CGImage {
 public:
  // Takes ownership of `surface` (an image surface in CAIRO_FORMAT_ARGB32).
  explicit CGImage(cairo_surface_t* surface);
  ~CGImage();
  CGImage(const CGImage&) = delete;
  CGImage& operator=(const CGImage&) = delete;

  // The longest side a bitmap may have, in pixels.
  static constexpr int kMaxSide = 16384;
  // A transparent bitmap of the given pixel size; null for a size below 1 or above kMaxSide.
  static std::shared_ptr<CGImage> create(int width, int height);

  int width() const;
  int height() const;
  cairo_surface_t* surface() const { return surface_; }
  // The premultiplied ARGB value of a pixel (0 outside the bitmap).
  uint32_t pixel(int x, int y) const;

 private:
  cairo_surface_t* surface_;
};

enum UIImageOrientation {
  UIImageOrientationUp = 0,
  UIImageOrientationDown = 1,
  UIImageOrientationLeft = 2,
  UIImageOrientationRight = 3,
  UIImageOrientationUpMirrored = 4,
  UIImageOrientationDownMirrored = 5,
  UIImageOrientationLeftMirrored = 6,
  UIImageOrientationRightMirrored = 7,
};

enum class UIImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

enum class UIImageResizingMode { Tile, Stretch };

class UIImage {
 public:
  UIImage(std::shared_ptr<::CGImage> bitmap, CGFloat scale, UIImageOrientation orientation);

  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  // PNG or JPEG bytes; null (and one log line) when they do not decode or their header names a
  // side above CGImage::kMaxSide (refused before any pixel is decoded).
  static std::shared_ptr<UIImage> imageWithData(const std::vector<uint8_t>& data, CGFloat scale = 1);
  // Null for a null bitmap or an orientation outside 0...7.
  static std::shared_ptr<UIImage> imageWithCGImage(std::shared_ptr<::CGImage> bitmap, CGFloat scale = 1,
                                                   int orientation = UIImageOrientationUp);

  // Size in points, as shown: the bitmap's size ÷ scale, width and height swapped for the
  // left/right orientations.
  CGSize size() const;
  CGFloat scale() const { return scale_; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  const std::shared_ptr<::CGImage>& CGImage() const { return bitmap_; }

  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;
  // Caps in points; the middle stretches (or tiles) when the image is drawn larger.
  UIEdgeInsets capInsets() const { return capInsets_; }
  UIImageResizingMode resizingMode() const { return resizingMode_; }
  std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets,
                                                       UIImageResizingMode mode = UIImageResizingMode::Stretch) const;
  // Left cap as given, right cap = width − left − 1 (a one-point stretchable column); likewise
  // vertically; a cap of 0 leaves that direction unstretched.
  std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(NSInteger leftCapWidth,
                                                            NSInteger topCapHeight) const;
  NSInteger leftCapWidth() const { return static_cast<NSInteger>(capInsets_.left); }
  NSInteger topCapHeight() const { return static_cast<NSInteger>(capInsets_.top); }

  // Draws into the current image context (see UIGraphics.h); nothing happens without one.
  void drawInRect(CGRect rect) const;
  // `blendMode` is a CGBlendMode.
  void drawInRect(CGRect rect, int blendMode, CGFloat alpha) const;
  void drawAtPoint(CGPoint point) const;

  // Images drawn by code (icons, pictures): `drawer` paints the image into a Cairo context whose
  // user space is the image's size in points. The bitmap is made at `bitmapScale`; drawing the
  // image upright and uncapped calls the drawer again, so it stays sharp at every scale.
  using VectorDrawer = std::function<void(cairo_t* cr, CGSize size)>;
  static std::shared_ptr<UIImage> imageWithVectorDrawer(CGSize size, VectorDrawer drawer, CGFloat bitmapScale = 3);
  const VectorDrawer& vectorDrawer() const { return drawer_; }

  // Where imageNamed looks when no resource file has the name (installed by the drawing layer).
  using NamedImageSource = std::function<std::shared_ptr<UIImage>(const std::string& name)>;
  static void setNamedImageSource(NamedImageSource source);

  // The name it was loaded under ("" for made images).
  const std::string& name() const { return name_; }

  static void clearNamedCacheForTesting();

 private:
  std::shared_ptr<UIImage> copy() const;
  std::shared_ptr<::CGImage> bitmap_;
  CGFloat scale_;
  UIImageOrientation orientation_;
  UIImageRenderingMode renderingMode_ = UIImageRenderingMode::Automatic;
  UIEdgeInsets capInsets_;
  UIImageResizingMode resizingMode_ = UIImageResizingMode::Stretch;
  std::string name_;
  VectorDrawer drawer_;
};

// Encoded bytes of an image as shown (orientation applied); empty on failure.
std::vector<uint8_t> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// Quality 0...1; transparent pixels are composed over white (JPEG has no alpha).
std::vector<uint8_t> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality);
