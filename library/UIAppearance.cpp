/*
 * Answers the application's look: shared() gives the appearance installed with installShared, or
 * else a default made on first need. The bar and tint colours ask Settings for the current theme
 * at each call through two virtual methods, so an installed subclass can answer fixed colours
 * instead. The other colours are fixed. The image helpers each open a new graphics context, draw
 * into it, take its image and close it before returning.
 */
#include "library/UIAppearance.h"

#include <algorithm>

#include "library/Helper.h"
#include "library/Settings.h"
#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIWindow.h"

namespace {
UIAppearance*& installedAppearance() {
  static UIAppearance* appearance = nullptr;
  return appearance;
}
}  // namespace

UIAppearance& UIAppearance::shared() {
  // The installed pointer is checked at every call, so installShared takes effect even after the
  // default was made. A reference taken earlier still points at the default.
  if (UIAppearance* installed = installedAppearance()) return *installed;
  // Made with new and never deleted, so it stays usable while other static objects are destroyed
  // at exit.
  static UIAppearance* appearance = new UIAppearance();
  return *appearance;
}

void UIAppearance::installShared(UIAppearance& appearance) { installedAppearance() = &appearance; }

UIColor UIAppearance::themedBarColor() const {
  Settings& settings = Settings::shared();
  return settings.colorWithTheme(settings.currentTheme());
}

UIColor UIAppearance::themedTintColor() const {
  Settings& settings = Settings::shared();
  return settings.tintColorWithTheme(settings.currentTheme());
}

// Both public colours go through the virtual themed methods, so an installed subclass changes
// every colour derived from them as well.
UIColor UIAppearance::barBackgroundColor() const { return themedBarColor(); }
UIColor UIAppearance::tintColor() const { return themedTintColor(); }

bool UIAppearance::isDirectionRightToLeft() const { return NSLocale::currentLocale().isRightToLeft(); }

UIInterfaceOrientationMask UIAppearance::supportedInterfaceOrientations() const {
  if (Helper::shared().isPad())
    return static_cast<UIInterfaceOrientationMask>(UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscape);
  return UIInterfaceOrientationMaskPortrait;
}

void UIAppearance::appearanceForGlobal() const {
  UIColor tint = tintColor();
  // The class-wide tint covers windows made later; the loop covers the registered windows that
  // already exist.
  UIWindow::setAppearanceTintColor(tint);
  for (const auto& window : UIWindow::registry()) {
    window->setTintColor(tint);
    window->setTintAdjustmentMode(UIViewTintAdjustmentMode::Normal);
  }
}

namespace {
std::shared_ptr<UIImageView> markView(const UIAppearance& appearance, const char* name, const UIColor& color) {
  auto view = UIImageView::create(appearance.imageWithTintColor(color, UIImage::imageNamed(name)));
  view->setFrame(CGRectMake(0, 0, 32, 32));
  return view;
}
}  // namespace

std::shared_ptr<UIImageView> UIAppearance::successView() const { return markView(*this, "success", successTintColor()); }
// The error mark takes the theme's tint, while the success mark has its own fixed green.
std::shared_ptr<UIImageView> UIAppearance::errorView() const { return markView(*this, "error", tintColor()); }

std::shared_ptr<UIImage> UIAppearance::imageWithTintColor(const UIColor& color,
                                                          const std::shared_ptr<UIImage>& image) const {
  if (!image) return nullptr;
  CGSize size = image->size();
  CGRect rect = CGRectMake(0, 0, size.width, size.height);
  UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
  CGContextRef context = UIGraphicsGetCurrentContext();
  // Fills the whole rectangle with the colour, then destination-in keeps the fill only where the
  // image has alpha. A pixel at alpha 0.5 gives the colour at half alpha.
  CGContextSetFillColorWithColor(context, color);
  UIRectFill(rect);
  image->drawInRect(rect, kCGBlendModeDestinationIn, 1.0);
  std::shared_ptr<UIImage> result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

std::shared_ptr<UIImage> UIAppearance::imageScaleAspectToFull(CGSize size,
                                                              const std::shared_ptr<UIImage>& sourceImage) const {
  if (!sourceImage) return nullptr;
  CGSize source = sourceImage->size();
  // A scale of 0 makes the context use the main screen's scale.
  UIGraphicsBeginImageContextWithOptions(size, false, 0);
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(context, UIColor::whiteColor());
  UIRectFill(CGRectMake(0, 0, size.width, size.height));
  // A source with a zero side draws nothing, which leaves a plain white image.
  if (source.width > 0 && source.height > 0) {
    // The larger factor fills the target. A 100 x 50 source into 60 x 60 gives factors 0.6 and
    // 1.2, so it is drawn 120 x 60 at x = -30, and 30 points are cut on each side.
    CGFloat factor = std::max(size.width / source.width, size.height / source.height);
    CGSize drawn{source.width * factor, source.height * factor};
    CGContextClipToRect(context, CGRectMake(0, 0, size.width, size.height));
    sourceImage->drawInRect(
        CGRectMake((size.width - drawn.width) / 2, (size.height - drawn.height) / 2, drawn.width, drawn.height));
  }
  std::shared_ptr<UIImage> result = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return result;
}

std::shared_ptr<UIImage> UIAppearance::flipHorizontalImage(const std::shared_ptr<UIImage>& image) const {
  if (!image) return nullptr;
  static const int kMirrored[] = {4, 5, 7, 6, 0, 1, 3, 2};
  int orientation = static_cast<int>(image->imageOrientation());
  // Guards the index into the eight-entry table.
  if (orientation < 0 || orientation > 7) return nullptr;
  // Reuses the source's CGImage and scale; only the orientation changes.
  return UIImage::imageWithCGImage(image->CGImage(), image->scale(),
                                   kMirrored[orientation]);
}
