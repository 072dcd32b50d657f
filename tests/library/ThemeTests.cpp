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

TEST_F(Theme, MarksAreNewTintedViewsAndMirroringTwiceRestoresTheOrientation) {
  InterfaceImages::install();  // the marks are drawn interface images
  auto a = appearance.successView();
  auto b = appearance.successView();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->frame().size.width, 32);
  ASSERT_TRUE(a->image());
  ASSERT_TRUE(appearance.errorView()->image());

  auto image = drawnImage(true);
  for (int orientation = 0; orientation < 8; ++orientation) {
    auto oriented = UIImage::imageWithCGImage(image->CGImage(), 2, orientation);
    auto once = appearance.flipHorizontalImage(oriented);
    auto twice = appearance.flipHorizontalImage(once);
    EXPECT_NE(static_cast<int>(once->imageOrientation()), orientation);
    EXPECT_EQ(static_cast<int>(twice->imageOrientation()), orientation);
  }
}

TEST_F(Theme, AspectFillCoversTheWholeTargetOverWhite) {
  auto scaled = appearance.imageScaleAspectToFull(CGSize{10, 4}, drawnImage(true));
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->size().width, 10);
  EXPECT_EQ(scaled->size().height, 4);
  // The transparent border of the source shows the white background.
  EXPECT_EQ(scaled->CGImage()->pixel(0, 0), 0xFFFFFFFFu);
}

}  // namespace
