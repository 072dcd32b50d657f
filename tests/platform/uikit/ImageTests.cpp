// Images: drawing into a new image keeps transparency, orientations show the bitmap the right way
// round, stretchable caps, encoded bytes, and named lookup in the resource folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UISlider.h"
#include "tests/platform/uikit/GeometryPrint.h"
#include "tests/platform/uikit/UprightImage.h"
#include "tests/support/TestSupport.h"

namespace {

// Packed pixel values as CGImage::pixel returns them, for opaque red, opaque green, opaque blue
// and fully transparent.
constexpr uint32_t kClear = 0x00000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// An image of w × h pixels at scale 1; `color(x, y)` gives each pixel (nullopt: transparent).
std::shared_ptr<UIImage> makeImage(int w, int h, const std::function<std::optional<UIColor>(int, int)>& color,
                                   CGFloat scale = 1) {
  // The size in points is the pixel count divided by the scale, so the bitmap holds w × h pixels;
  // for example, 4 × 2 at scale 2 is a 2 × 1 point image.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(w / scale, h / scale), false, scale);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (auto c = color(x, y)) {
        c->setFill();
        // A square 1/scale point on a side covers exactly one pixel.
        UIRectFill(CGRectMake(x / scale, y / scale, 1 / scale, 1 / scale));
      }
  // The image is taken before the context ends, while it is still the current context.
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// The way the theme tints an image: fill with the colour, keep it only where the source is.
std::shared_ptr<UIImage> tinted(const UIColor& color, const std::shared_ptr<UIImage>& source) {
  // Same point size and scale as the source, so each result pixel lines up with one source pixel.
  UIGraphicsBeginImageContextWithOptions(source->size(), false, source->scale());
  CGRect all{{0, 0}, source->size()};
  color.setFill();
  UIRectFill(all);
  // DestinationIn keeps the colour fill only as far as the source is opaque at each pixel, so
  // transparent source pixels come out clear.
  source->drawInRect(all, kCGBlendModeDestinationIn, 1.0);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

}  // namespace

TEST(ImageDrawing, TintingKeepsTheSourceShapeAndTransparency) {
  // Left column opaque, right column transparent, at scale 2.
  auto source = makeImage(4, 2, [](int x, int) -> std::optional<UIColor> {
    if (x < 2) return UIColor::blackColor();
    return std::nullopt;
  }, 2);
  ASSERT_TRUE(source);
  auto result = tinted(UIColor::redColor(), source);
  ASSERT_TRUE(result);
  // Four pixels at scale 2 make 2 points across and one point down.
  EXPECT_EQ(result->size(), CGSizeMake(2, 1));
  EXPECT_EQ(result->scale(), 2);
  for (int y = 0; y < 2; ++y) {
    // pixel() takes pixel coordinates, not points.
    EXPECT_EQ(result->CGImage()->pixel(0, y), kRed);
    EXPECT_EQ(result->CGImage()->pixel(1, y), kRed);
    EXPECT_EQ(result->CGImage()->pixel(2, y), kClear);
    EXPECT_EQ(result->CGImage()->pixel(3, y), kClear);
  }

  // A fully transparent source gives a fully transparent image of the same size.
  auto empty = makeImage(3, 3, [](int, int) { return std::optional<UIColor>(); });
  auto none = tinted(UIColor::greenColor(), empty);
  EXPECT_EQ(none->size(), CGSizeMake(3, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(none->CGImage()->pixel(x, y), kClear);

  // Handing out the image does not tie it to later drawing in the same context.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), false, 1);
  UIColor::blueColor().setFill();
  UIRectFill(CGRectMake(0, 0, 1, 1));
  // The image is a snapshot, so the red fill drawn after it must not show in it.
  auto early = UIGraphicsGetImageFromCurrentImageContext();
  UIColor::redColor().setFill();
  UIRectFill(CGRectMake(0, 0, 1, 1));
  UIGraphicsEndImageContext();
  EXPECT_EQ(early->CGImage()->pixel(0, 0), kBlue);
}

TEST(ImageOrientation, EachOrientationShowsTheBitmapTheRightWayRound) {
  // A 3 × 2 bitmap with one red pixel at the top left.
  auto source = makeImage(3, 2, [](int x, int y) -> std::optional<UIColor> {
    if (x == 0 && y == 0) return UIColor::redColor();
    return std::nullopt;
  });
  // The single red pixel at the top left must land where each orientation shows it. Left and
  // Right, mirrored or not, turn the 3 × 2 bitmap into a 2 × 3 image.
  struct Case {
    int orientation;
    CGSize shown;
    int redX, redY;
  } cases[] = {
      {UIImageOrientationUp, {3, 2}, 0, 0},           {UIImageOrientationDown, {3, 2}, 2, 1},
      {UIImageOrientationLeft, {2, 3}, 0, 2},         {UIImageOrientationRight, {2, 3}, 1, 0},
      {UIImageOrientationUpMirrored, {3, 2}, 2, 0},   {UIImageOrientationDownMirrored, {3, 2}, 0, 1},
      {UIImageOrientationLeftMirrored, {2, 3}, 0, 0}, {UIImageOrientationRightMirrored, {2, 3}, 1, 2},
  };
  for (const auto& c : cases) {
    auto image = UIImage::imageWithCGImage(source->CGImage(), 1, c.orientation);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), c.orientation);
    EXPECT_EQ(image->size(), c.shown) << "orientation " << c.orientation;
    // Redraws the image as it is shown, so pixels can be read at their shown positions.
    auto shown = testsupport::upright(image);
    int reds = 0;
    for (int y = 0; y < static_cast<int>(c.shown.height); ++y)
      for (int x = 0; x < static_cast<int>(c.shown.width); ++x)
        if (shown->CGImage()->pixel(x, y) == kRed) {
          ++reds;
          EXPECT_EQ(x, c.redX) << "orientation " << c.orientation;
          EXPECT_EQ(y, c.redY) << "orientation " << c.orientation;
        }
    // Exactly one red pixel, so none was duplicated or lost.
    EXPECT_EQ(reds, 1) << "orientation " << c.orientation;
  }
  // An orientation value outside the accepted ones and a null bitmap both give no image.
  EXPECT_EQ(UIImage::imageWithCGImage(source->CGImage(), 1, 8), nullptr);
  EXPECT_EQ(UIImage::imageWithCGImage(nullptr, 1, 0), nullptr);
}

TEST(ImageDrawing, StretchableCapsKeepTheirSizeAndTheMiddleStretches) {
  auto source = makeImage(3, 1, [](int x, int) -> std::optional<UIColor> {
    return x == 0 ? UIColor::redColor() : x == 1 ? UIColor::greenColor() : UIColor::blueColor();
  });
  // A left cap of 1 on a 3-pixel-wide image leaves a 1-pixel middle and a 1-pixel right cap (3 − 1
  // − 1); a top cap of 0 means no vertical caps.
  auto stretchable = source->stretchableImageWithLeftCapWidth(1, 0);
  EXPECT_EQ(stretchable->capInsets(), UIEdgeInsetsMake(0, 1, 0, 1));
  // Only the cap information is added; the bitmap itself is shared.
  EXPECT_EQ(stretchable->CGImage(), source->CGImage()) << "the same bitmap";
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 1), false, 1);
  stretchable->drawInRect(CGRectMake(0, 0, 10, 1));
  auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  EXPECT_EQ(drawn->CGImage()->pixel(0, 0), kRed);
  // The caps stay 1 pixel wide at each end, and the single green middle pixel stretches over the
  // other 8.
  for (int x = 1; x < 9; ++x) EXPECT_EQ(drawn->CGImage()->pixel(x, 0), kGreen) << x;
  EXPECT_EQ(drawn->CGImage()->pixel(9, 0), kBlue);

  auto templ = source->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
  EXPECT_EQ(templ->renderingMode(), UIImageRenderingMode::AlwaysTemplate);
  // imageWithRenderingMode returns a new image and leaves the source as it was.
  EXPECT_EQ(source->renderingMode(), UIImageRenderingMode::Automatic) << "images are immutable";
}

TEST(ImageBytes, PngAndJpegRoundTripAndGarbageIsRefused) {
  auto source = makeImage(4, 2, [](int x, int) -> std::optional<UIColor> {
    // Column 3 is transparent and column 2 half-transparent blue, so the round trip must carry
    // alpha exactly.
    if (x == 3) return std::nullopt;
    return x < 2 ? UIColor::redColor() : UIColor::colorWithRed(0, 0, 1, 0.5);
  });
  auto png = UIImagePNGRepresentation(source);
  ASSERT_FALSE(png.empty());
  auto back = UIImage::imageWithData(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), CGSizeMake(4, 2));
  // PNG is lossless, so every pixel in the row must match.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(back->CGImage()->pixel(x, 1), source->CGImage()->pixel(x, 1)) << x;

  // An oriented image is encoded as shown.
  auto turned = UIImage::imageWithCGImage(source->CGImage(), 1, UIImageOrientationRight);
  auto turnedBack = UIImage::imageWithData(UIImagePNGRepresentation(turned));
  ASSERT_TRUE(turnedBack);
  // Right turns the 4 × 2 bitmap, and the encoded bytes hold the turned 2 × 4 picture.
  EXPECT_EQ(turnedBack->size(), CGSizeMake(2, 4));

  auto jpeg = UIImageJPEGRepresentation(makeImage(8, 8, [](int, int) { return UIColor::redColor(); }), 0.9);
  ASSERT_GT(jpeg.size(), 2u);
  // JPEG data begins with the start-of-image marker, 0xFF 0xD8.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  auto decoded = UIImage::imageWithData(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), CGSizeMake(8, 8));
  // JPEG is lossy, so the red is checked loosely: bits 16–23 (set in kRed) above 240, bits 8–15
  // (set in kGreen) below 16, and the top byte fully opaque.
  uint32_t p = decoded->CGImage()->pixel(4, 4);
  EXPECT_GT((p >> 16) & 0xFF, 240u);
  EXPECT_LT((p >> 8) & 0xFF, 16u);
  EXPECT_EQ(p >> 24, 0xFFu);

  NSLogCapture log;
  // Three refusals, each logged once with the same message: bytes of neither format, half of a
  // valid PNG, and a JPEG marker followed by garbage.
  EXPECT_EQ(UIImage::imageWithData({1, 2, 3}), nullptr);
  std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  EXPECT_EQ(UIImage::imageWithData(truncated), nullptr);
  std::vector<uint8_t> badJpeg = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
  EXPECT_EQ(UIImage::imageWithData(badJpeg), nullptr);
  EXPECT_EQ(log.count("not a PNG or JPEG"), 3u);
}

// A small file whose header names a huge size is refused from the header, before the decoder
// allocates pixels for it.
TEST(ImageBytes, AHeaderNamingASideAboveTheLimitIsRefusedBeforeDecoding) {
  auto source = makeImage(8, 8, [](int, int) { return UIColor::redColor(); });
  auto png = UIImagePNGRepresentation(source);
  auto jpeg = UIImageJPEGRepresentation(source, 0.9);
  // Offsets 16 to 23 must exist to hold the width and height written below.
  ASSERT_GE(png.size(), 24u);
  const uint8_t startOfFrame[] = {0xFF, 0xC0};
  // Finds the first start-of-frame marker, whose size fields are rewritten below.
  auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(startOfFrame), std::end(startOfFrame));
  ASSERT_NE(sof, jpeg.end());
  const size_t sofAt = size_t(sof - jpeg.begin());

  // Width and height as the header states them: PNG big-endian 32-bit at 16 and 20; JPEG's start of
  // frame big-endian 16-bit height then width, 5 bytes after the marker.
  auto pngSized = [&](uint32_t w, uint32_t h) {
    auto d = png;
    for (int i = 0; i < 4; ++i) {
      // Most significant byte first: for i = 0 this writes bits 24–31.
      d[16 + i] = uint8_t(w >> (24 - 8 * i));
      d[20 + i] = uint8_t(h >> (24 - 8 * i));
    }
    return d;
  };
  auto jpegSized = [&](uint16_t w, uint16_t h) {
    auto d = jpeg;
    d[sofAt + 5] = uint8_t(h >> 8);
    d[sofAt + 6] = uint8_t(h);
    d[sofAt + 7] = uint8_t(w >> 8);
    d[sofAt + 8] = uint8_t(w);
    return d;
  };
  const int limit = CGImage::kMaxSide;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each case puts one side over the limit and keeps the other small.
  const Case cases[] = {
      {"png too wide", pngSized(uint32_t(limit) + 1, 8)},
      {"png too tall", pngSized(8, 0x7FFFFFFF)},
      {"jpeg too wide", jpegSized(uint16_t(limit + 1), 8)},
      {"jpeg too tall", jpegSized(8, 60000)},
  };
  for (const auto& c : cases) {
    NSLogCapture log;
    EXPECT_EQ(UIImage::imageWithData(c.bytes), nullptr) << c.what;
    // The data is refused from the header with the size message, not as unreadable data.
    EXPECT_EQ(log.count("larger than 16384 pixels a side"), 1u) << c.what;
    EXPECT_EQ(log.count("not a PNG or JPEG"), 0u) << c.what;
  }
}

TEST(ImageNamed, LooksUpTheResourceFolderWithScaleAndCachesByName) {
  testsupport::TempDir resources;
  std::filesystem::create_directories(resources / "images");
  auto px = makeImage(24, 12, [](int, int) { return UIColor::greenColor(); });
  auto bytes = UIImagePNGRepresentation(px);
  // The @2x file is read at scale 2, so 24 × 12 pixels become 12 × 6 points.
  testsupport::writeFile(resources / "images" / "tag@2x.png", std::string(bytes.begin(), bytes.end()));
  testsupport::writeFile(resources / "plain.png", std::string(bytes.begin(), bytes.end()));
  // Lookup reads its folder from this variable; the cache is cleared so that names cached earlier
  // cannot answer.
  setenv("MURMELIO_RESOURCES", resources.path().c_str(), 1);
  UIImage::clearNamedCacheForTesting();

  auto tag = UIImage::imageNamed("tag");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->scale(), 2);
  EXPECT_EQ(tag->size(), CGSizeMake(12, 6));
  // The same object comes back for the same name.
  EXPECT_EQ(UIImage::imageNamed("tag"), tag) << "cached";
  auto plain = UIImage::imageNamed("plain");
  ASSERT_TRUE(plain);
  // Without the @2x suffix the scale is 1.
  EXPECT_EQ(plain->scale(), 1);

  NSLogCapture log;
  EXPECT_EQ(UIImage::imageNamed("missing"), nullptr);
  // A name containing .. is refused.
  EXPECT_EQ(UIImage::imageNamed("../plain"), nullptr) << "names never leave the resource folder";
  EXPECT_EQ(UIImage::imageNamed(""), nullptr);
  // Restores the environment and the cache for later tests.
  unsetenv("MURMELIO_RESOURCES");
  UIImage::clearNamedCacheForTesting();

  // End images narrow the slider's track by their width and a 4-point gap.
  auto slider = UISlider::create(CGRectMake(0, 0, 200, 30));
  slider->setMinimumValueImage(tag);
  slider->setMaximumValueImage(tag);
  // The 12 × 6 image is centred vertically, at (30 − 6) / 2 = 12; the maximum image sits at 200 −
  // 12 = 188.
  EXPECT_EQ(slider->minimumValueImageRectForBounds(slider->bounds()), CGRectMake(0, 12, 12, 6));
  EXPECT_EQ(slider->maximumValueImageRectForBounds(slider->bounds()), CGRectMake(188, 12, 12, 6));
  // The track runs from 12 + 4 = 16 to 188 − 4 = 184, so it is 168 wide; its 2-point height
  // centred in 30 gives y 14.
  EXPECT_EQ(slider->trackRectForBounds(slider->bounds()), CGRectMake(16, 14, 168, 2));
}

TEST(ImageNamed, ALargeBitmapIsKeptOnlyWhileUsedASmallOneForTheProcess) {
  // Named images made by the drawing layer's source: "large" is a 600 x 500 bitmap (1.2 MB), "small"
  // 100 x 100 (40 kB).
  std::map<std::string, int> made;
  // Counts how many times each name is made, to tell a cache hit from a remake.
  UIImage::setNamedImageSource([&made](const std::string& name) -> std::shared_ptr<UIImage> {
    const CGFloat side = name == "large" ? 500 : name == "small" ? 100 : 0;
    if (side == 0) return nullptr;
    ++made[name];
    // The drawer is empty because only the size matters here.
    return UIImage::imageWithVectorDrawer({side == 500 ? 600.0 : 100.0, side}, [](cairo_t*, CGSize) {}, 1);
  });
  struct Case {
    const char* name;
    bool keptUnused;
  };
  for (const Case& c : {Case{"large", false}, Case{"small", true}}) {
    auto image = UIImage::imageNamed(c.name);
    ASSERT_TRUE(image) << c.name;
    // While the caller still holds the image, the same object is handed out again.
    EXPECT_EQ(UIImage::imageNamed(c.name), image) << c.name << ": handed out again while in use";
    std::weak_ptr<UIImage> watched = image;
    image.reset();
    // Once the caller lets go, the large image is freed while the small one stays cached.
    EXPECT_EQ(!watched.expired(), c.keptUnused) << c.name;
    ASSERT_TRUE(UIImage::imageNamed(c.name)) << c.name;
    // So "large" is made twice and "small" only once.
    EXPECT_EQ(made[c.name], c.keptUnused ? 1 : 2) << c.name << ": made again only when let go";
  }
  // Removes the source so later lookups do not use this lambda.
  UIImage::setNamedImageSource(nullptr);
}

TEST(ImageDrawing, AContextTooLargeGivesNoImageAndANonNumberSizeOnePixelBothStayingBalanced) {
  struct Case { CGSize size; CGFloat scale; int wantWidth; };  // 0: no image
  // For example, 1e12 × 10 and 20000 × 1 at scale 1 give no image, while a NaN width still gives
  // an image 1 pixel wide.
  const Case cases[] = {{{1e12, 10}, 1, 0}, {{10, 1e12}, 2, 0}, {{20000, 1}, 1, 0}, {{NAN, 10}, 1, 1}};
  for (const Case& c : cases) {
    NSLogCapture log;
    UIGraphicsBeginImageContextWithOptions(c.size, false, c.scale);
    UIRectFill(CGRectMake(0, 0, 1, 1));  // drawing into an empty context does nothing
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    if (c.wantWidth == 0) {
      EXPECT_FALSE(image) << c.size.width << " x " << c.size.height;
    } else {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->CGImage()->width(), c.wantWidth);
    }
    // Ending the context is needed even when no image came out, and it leaves no current context.
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  }
}
