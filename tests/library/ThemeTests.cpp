#include <gtest/gtest.h>

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/UprightImage.h"

namespace {

UIColor rgb(int r, int g, int b, double a = 1) { return UIColor(r / 255.0, g / 255.0, b / 255.0, a); }

class Theme : public testing::Test {
 protected:
  void SetUp() override { Settings::resetForTesting(); }
  void TearDown() override {
    Settings::resetForTesting();
    UIDevice::currentDevice().resetForTesting();
    UIWindow::resetForTesting();
    UIWindow::setAppearanceTintColor(std::nullopt);
    UIImage::setNamedImageSource(nullptr);
  }
  UIAppearance& appearance = UIAppearance::shared();
};

TEST_F(Theme, ThemedColoursFollowTheStoredThemeWithoutARestart) {
  EXPECT_EQ(appearance.barBackgroundColor(), rgb(32, 31, 36));
  EXPECT_EQ(appearance.tintColor(), rgb(255, 59, 48));
  NSUserDefaults::standardUserDefaults().setObject("Green", "Theme");
  EXPECT_EQ(appearance.barBackgroundColor(), rgb(116, 166, 78));
  EXPECT_EQ(appearance.tintColor(), rgb(229, 199, 6));
  EXPECT_EQ(appearance.lightBarBackgroundColor(), rgb(116, 166, 78, 0.6));
  EXPECT_EQ(appearance.disabledTintColor(), rgb(116, 166, 78, 0.3));
  NSUserDefaults::standardUserDefaults().setObject("Teal", "Theme");
  EXPECT_EQ(appearance.barBackgroundColor(), rgb(32, 31, 36));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("Theme"), "Black");
}

TEST_F(Theme, OrientationsFollowTheIdiomAndNeverIncludeUpsideDown) {
  struct Case { UIUserInterfaceIdiom idiom; unsigned want; };
  for (Case c : {Case{UIUserInterfaceIdiom::Pad, 26u}, Case{UIUserInterfaceIdiom::Phone, 2u}}) {
    UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
    EXPECT_EQ(static_cast<unsigned>(appearance.supportedInterfaceOrientations()), c.want);
  }
}

TEST_F(Theme, GlobalAppearanceTintsExistingAndLaterWindows) {
  auto before = UIWindow::create();
  NSUserDefaults::standardUserDefaults().setObject("Blue", "Theme");
  appearance.appearanceForGlobal();
  EXPECT_EQ(before->tintColor(), rgb(243, 152, 0));
  auto after = UIWindow::create();
  EXPECT_EQ(after->tintColor(), rgb(243, 152, 0));
}

std::shared_ptr<UIImage> drawnImage(bool opaqueCentre) {
  UIGraphicsBeginImageContextWithOptions(CGSize{4, 4}, false, 2);
  if (opaqueCentre) {
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor(0, 0, 1, 1));
    UIRectFill(CGRectMake(1, 1, 2, 2));
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// Pixels are premultiplied ARGB.
uint32_t alphaOf(uint32_t pixel) { return pixel >> 24; }

TEST_F(Theme, TintingKeepsTheImagesShapeSizeAndScale) {
  auto tinted = appearance.imageWithTintColor(UIColor(1, 0, 0, 1), drawnImage(true));
  ASSERT_TRUE(tinted);
  EXPECT_EQ(tinted->size().width, 4);
  EXPECT_EQ(tinted->scale(), 2);
  const CGImage& bitmap = *tinted->CGImage();
  EXPECT_EQ(bitmap.pixel(0, 0), 0u);                 // transparent corner stays transparent
  EXPECT_EQ(bitmap.pixel(4, 4), 0xFFFF0000u);        // opaque centre takes the colour
  auto empty = appearance.imageWithTintColor(UIColor(1, 0, 0, 1), drawnImage(false));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(alphaOf(empty->CGImage()->pixel(x, y)), 0u);
  EXPECT_FALSE(appearance.imageWithTintColor(UIColor(1, 0, 0, 1), nullptr));
}

// The opaque pixels of an image, each as its colour; the transparent ones are left out.
std::vector<uint32_t> opaquePixels(const std::shared_ptr<UIImage>& image) {
  std::vector<uint32_t> found;
  const CGImage& bitmap = *image->CGImage();
  for (int y = 0; y < int(bitmap.height()); ++y)
    for (int x = 0; x < int(bitmap.width()); ++x)
      if (alphaOf(bitmap.pixel(x, y)) == 0xFF) found.push_back(bitmap.pixel(x, y));
  return found;
}

// The success mark is green whatever the theme; the error mark takes the theme's tint (red here).
TEST_F(Theme, MarksAreNewViewsTintedGreenForSuccessAndWithTheThemeForErrors) {
  InterfaceImages::install();  // the marks are drawn interface images
  auto a = appearance.successView();
  auto b = appearance.successView();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->frame().size.width, 32);
  const struct {
    const char* name;
    std::shared_ptr<UIImageView> view;
    uint32_t colour;
  } cases[] = {{"success", a, 0xFF4CD964u}, {"error", appearance.errorView(), 0xFFFF3B30u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.view->image());
    auto pixels = opaquePixels(c.view->image());
    ASSERT_FALSE(pixels.empty());
    for (uint32_t pixel : pixels) ASSERT_EQ(pixel, c.colour);
  }
}

// Mirroring shows every orientation of an image flipped left to right, and twice gives it back.
TEST_F(Theme, MirroringFlipsTheShownImageLeftToRightInEveryOrientation) {
  // 3 x 2 pixels, each a different colour, so that any turn or flip shows.
  UIGraphicsBeginImageContextWithOptions(CGSize{3, 2}, false, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      UIColor(x / 2.0, y, 1 - x / 2.0, 1).setFill();
      UIRectFill(CGRectMake(x, y, 1, 1));
    }
  auto source = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  for (int orientation = 0; orientation < 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    auto oriented = UIImage::imageWithCGImage(source->CGImage(), 1, orientation);
    auto mirrored = appearance.flipHorizontalImage(oriented);
    ASSERT_TRUE(mirrored);
    auto shown = testsupport::upright(oriented), shownMirrored = testsupport::upright(mirrored);
    ASSERT_EQ(shownMirrored->size(), shown->size());
    const int w = int(shown->size().width), h = int(shown->size().height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(shownMirrored->CGImage()->pixel(x, y), shown->CGImage()->pixel(w - 1 - x, y)) << x << "," << y;
    EXPECT_EQ(static_cast<int>(appearance.flipHorizontalImage(mirrored)->imageOrientation()), orientation);
  }
  EXPECT_FALSE(appearance.flipHorizontalImage(nullptr));
}

// Aspect fill: the image scaled to cover the target, the overflow cut off evenly, white wherever
// the image is transparent. A 4 x 4 image with an opaque 2 x 2 middle into 10 x 4 scales by 2.5:
// the middle then spans x 2.5 ... 7.5 and the whole height.
TEST_F(Theme, AspectFillCoversTheWholeTargetOverWhite) {
  auto scaled = appearance.imageScaleAspectToFull(CGSize{10, 4}, drawnImage(true));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->size().width, 10);
  EXPECT_EQ(scaled->size().height, 4);
  const CGFloat scale = scaled->scale();
  auto at = [&](CGFloat x, CGFloat y) { return scaled->CGImage()->pixel(int(x * scale), int(y * scale)); };
  const uint32_t white = 0xFFFFFFFFu, blue = 0xFF0000FFu;
  const struct {
    CGFloat x, y;
    uint32_t colour;
  } cases[] = {{0, 0, white}, {1.5, 2, white}, {9.9, 3.9, white}, {8.5, 2, white},
               {3.5, 2, blue}, {5, 0, blue}, {5, 3.9, blue}, {6.5, 0, blue}};
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.colour) << c.x << "," << c.y;
}

}  // namespace

// The settings are read at start-up, before their screen exists and possibly before the interface
// images can be drawn: every row still shows its icon when the screen asks for it.
TEST_F(Theme, SettingsRowsShowTheirIconsEvenWhenTheSettingsWereReadBeforeTheImagesCouldBeDrawn) {
  UIImage::setNamedImageSource(nullptr);
  const auto& sections = Settings::shared().settingItems();
  InterfaceImages::install();
  size_t rows = 0;
  for (const auto& section : sections)
    for (const auto& item : section) {
      ++rows;
      auto image = item->image();
      ASSERT_TRUE(image) << item->imageName();
      EXPECT_GT(image->size().width, 0) << item->imageName();
    }
  EXPECT_GE(rows, 7u);
}
