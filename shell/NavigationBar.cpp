/*
 * Builds the application's opaque navigation bar and keeps it in the current theme's colours.
 * create runs commonInit after make_shared because subscribing needs shared_from_this, and the
 * stored token keeps theme changes arriving at themeDidChange while the bar lives.
 */
#include "shell/NavigationBar.h"

#include "library/UIAppearance.h"
#include "shell/ThemeObserver.h"
#include "platform/uikit/UIImage.h"

std::shared_ptr<NavigationBar> NavigationBar::create(CGRect frame) {
  auto bar = std::make_shared<NavigationBar>(frame);
  bar->commonInit();
  return bar;
}

void NavigationBar::commonInit() {
  setBarStyle(UIBarStyle::Default);
  setTranslucent(false);
  auto transparent = UIImage::imageNamed("transparent_bar");
  setShadowImage(transparent);
  // The same transparent image for every metric hides the background and the shadow line in each
  // bar layout.
  for (auto metrics : {UIBarMetrics::Default, UIBarMetrics::Compact, UIBarMetrics::DefaultPrompt, UIBarMetrics::CompactPrompt})
    setBackgroundImage(transparent, UIBarPosition::Any, metrics);
  themeObserver_ = observeThemeChanges(std::static_pointer_cast<NavigationBar>(shared_from_this()), &NavigationBar::themeDidChange);
  // Applies the current theme once, since the observer only fires on later changes.
  themeDidChange();
}

void NavigationBar::themeDidChange() {
  const auto& appearance = UIAppearance::shared();
  // Starts from the current attributes so only the title colour changes.
  TitleTextAttributes attributes = titleTextAttributes();
  attributes.foregroundColor = appearance.lightTextColor();
  setTitleTextAttributes(attributes);
  setTintColor(appearance.lightTextColor());
  setBarTintColor(appearance.barBackgroundColor());
  setNeedsDisplay();
}
