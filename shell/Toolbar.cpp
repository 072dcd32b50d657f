/*
 * Builds the application's toolbar: create constructs it and runs commonInit, which sets an opaque
 * default style, colours read from the shared appearance at that moment, and one background image
 * for both bar metrics; hideShadow swaps the separator line's image.
 */
#include "shell/Toolbar.h"

#include "library/UIAppearance.h"
#include "platform/uikit/UIImage.h"

std::shared_ptr<Toolbar> Toolbar::create(CGRect frame) {
  auto bar = std::make_shared<Toolbar>(frame);
  bar->commonInit();
  return bar;
}

void Toolbar::commonInit() {
  const auto& appearance = UIAppearance::shared();
  setBarStyle(UIBarStyle::Default);
  setTranslucent(false);
  setBarTintColor(appearance.lightTextColor());
  setTintColor(appearance.tintColor());
  auto transparent = UIImage::imageNamed("transparent_bar");
  setBackgroundImage(transparent, UIBarPosition::Any, UIBarMetrics::Default);
  setBackgroundImage(transparent, UIBarPosition::Any, UIBarMetrics::Compact);
}

void Toolbar::hideShadow() { setShadowImage(UIImage::imageNamed("transparent_bar"), UIBarPosition::Any); }
