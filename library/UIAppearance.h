#pragma once
// The application's theme: colours (two follow the theme chosen in the settings, the rest are fixed),
// the time font, panel heights, orientations, the success and error marks of progress overlays, and three
// small image operations. Nothing is cached: a theme change shows at the next request.
//
// Threads: main thread only.
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIInterfaceOrientation.h"

class UIImage;
class UIImageView;

class UIAppearance {
 public:
  static UIAppearance& shared();
  // Makes `appearance` (kept alive by the caller for the process) the one `shared` answers; the
  // import program installs its fixed-colour copy before it builds its screen.
  static void installShared(UIAppearance& appearance);

  UIColor barBackgroundColor() const;
  UIColor tintColor() const;
  UIColor lightBarBackgroundColor() const { return barBackgroundColor().colorWithAlphaComponent(0.6); }
  UIColor disabledTintColor() const { return barBackgroundColor().colorWithAlphaComponent(0.3); }
  UIColor backgroundColor() const { return UIColor(1, 1, 1, 1); }
  UIColor lightTextColor() const { return UIColor(1, 1, 1, 1); }
  UIColor actionBackgroundColor() const { return UIColor(199 / 255.0, 199 / 255.0, 204 / 255.0, 1); }
  UIColor textColor() const { return UIColor(43 / 255.0, 44 / 255.0, 48 / 255.0, 1); }
  UIColor infoTextColor() const { return textColor().colorWithAlphaComponent(0.7); }
  UIColor successTintColor() const { return UIColor(76 / 255.0, 217 / 255.0, 100 / 255.0, 1); }
  UIColor warningTintColor() const { return UIColor(255 / 255.0, 149 / 255.0, 0, 1); }

  std::string timeFontName() const { return "HelveticaNeue"; }
  float recordViewHeight() const { return 138; }
  float playViewHeight() const { return 266; }

  bool isDirectionRightToLeft() const;
  // Portrait and both landscapes on a tablet-sized device; portrait only otherwise.
  UIInterfaceOrientationMask supportedInterfaceOrientations() const;
  // Tints every window with the theme's tint colour and keeps controls tinted while a modal screen
  // shows; windows made later take the tint too.
  void appearanceForGlobal() const;

  // New 32 x 32 image views with the "success" / "error" image tinted.
  std::shared_ptr<UIImageView> successView() const;
  std::shared_ptr<UIImageView> errorView() const;

  // The colour shaped by the image's alpha, same size and scale; null for a null image.
  std::shared_ptr<UIImage> imageWithTintColor(const UIColor& color, const std::shared_ptr<UIImage>& image) const;
  // The image aspect-filled (centred, overflow cut) over white into `size`, at the main screen's scale.
  std::shared_ptr<UIImage> imageScaleAspectToFull(CGSize size, const std::shared_ptr<UIImage>& sourceImage) const;
  // The same bitmap with a mirrored orientation; null for an unknown orientation.
  std::shared_ptr<UIImage> flipHorizontalImage(const std::shared_ptr<UIImage>& image) const;

 protected:
  UIAppearance() = default;
  virtual ~UIAppearance() = default;
  // The two themed colours; the import program's copy answers fixed colours instead.
  virtual UIColor themedBarColor() const;
  virtual UIColor themedTintColor() const;
};
