/*
 * Restyles a system volume view. It searches its own subviews for the slider and gives it the
 * app's thumb and track images and theme colours. It also lays clear buttons over the slider's
 * minimum and maximum images that set the volume to its lowest or highest value. Theme changes
 * re-tint the route button and the slider, and wireless route changes bring the slider back to the
 * front. Use create(), because setUp needs the view to be owned by a shared pointer.
 */
#include "screens/VolumeView.h"

#include "library/UIAppearance.h"
#include "shell/ThemeObserver.h"

namespace {

// A negative inset grows a rectangle; for example, a 20 × 20 value-image rect becomes a 36 × 36
// button.
constexpr double kTapGrowth = -8;

// Searches depth-first in subview order. The first slider found wins, and null comes back when
// there is none.
std::shared_ptr<UISlider> findSlider(const std::shared_ptr<UIView>& view) {
  for (const auto& sub : view->subviews()) {
    if (auto slider = std::dynamic_pointer_cast<UISlider>(sub)) return slider;
    if (auto found = findSlider(sub)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<VolumeView> VolumeView::create() {
  auto view = std::make_shared<VolumeView>();
  view->setUpVolumeView();
  view->setUp();
  return view;
}

std::shared_ptr<UISlider> VolumeView::innerVolumeSlider(const std::shared_ptr<UIView>& view) {
  auto slider = findSlider(view);
  if (!slider) return nullptr;
  slider->setThumbImage(UIImage::imageNamed("volume_button"), UIControlStateNormal);
  slider->setMinimumTrackImage(UIImage::imageNamed("slider_track"), UIControlStateNormal);
  slider->setMaximumTrackImage(UIImage::imageNamed("slider_track"), UIControlStateNormal);
  return slider;
}

std::shared_ptr<UISlider> VolumeView::innerVolumeSliderColor(const std::shared_ptr<UIView>& view) {
  auto slider = findSlider(view);
  if (!slider) return nullptr;
  const auto& theme = UIAppearance::shared();
  slider->setTintColor(theme.barBackgroundColor());
  slider->setMinimumTrackTintColor(theme.barBackgroundColor());
  slider->setMaximumTrackTintColor(theme.disabledTintColor());
  auto minImage = theme.imageWithTintColor(theme.barBackgroundColor(), UIImage::imageNamed("min_volume"));
  auto maxImage = theme.imageWithTintColor(theme.barBackgroundColor(), UIImage::imageNamed("max_volume"));
  // In right-to-left layouts both value images are mirrored along with the slider.
  if (theme.isDirectionRightToLeft()) {
    minImage = theme.flipHorizontalImage(minImage);
    maxImage = theme.flipHorizontalImage(maxImage);
  }
  slider->setMinimumValueImage(minImage);
  slider->setMaximumValueImage(maxImage);
  return slider;
}

std::shared_ptr<UIButton> VolumeView::makeEndButton(const std::shared_ptr<UIImage>& image, void (VolumeView::*action)()) {
  std::weak_ptr<VolumeView> weak = std::static_pointer_cast<VolumeView>(shared_from_this());
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // The handler holds the view weakly, so the button, which lives inside the view, does not keep
  // the view alive.
  button->addTarget(weak, [weak, action](UIControl&) { if (auto s = weak.lock()) ((*s).*action)(); }, UIControlEventTouchUpInside);
  button->setImage(image, UIControlStateNormal);
  button->imageView()->setContentMode(UIViewContentMode::Center);
  return button;
}

void VolumeView::setUp() {
  auto self = std::static_pointer_cast<VolumeView>(shared_from_this());
  std::weak_ptr<VolumeView> weak = self;
  // Without a slider neither button is made, and layoutSubviews then leaves the system layout as
  // it is.
  if (auto slider = innerVolumeSlider(self)) {
    volumeSlider_ = slider;
    frontVolumeSlider();
    // The end images come with the theme (below): until then the buttons are clear tap areas.
    minButton_ = makeEndButton(slider->minimumValueImage(), &VolumeView::minVolume);
    slider->addSubview(minButton_);
    maxButton_ = makeEndButton(slider->maximumValueImage(), &VolumeView::maxVolume);
    slider->addSubview(maxButton_);
  }
  setVolumeThumbImage(UIImage::imageNamed("volume_button"), UIControlStateNormal);
  auto front = [weak](const NSNotification&) {
    if (auto s = weak.lock()) s->frontVolumeSlider();
  };
  auto& center = NSNotificationCenter::defaultCenter();
  // Both tokens are kept for the view's lifetime; either route notification brings the slider back
  // to the front.
  availableObserver_ = center.addObserverForName(MPVolumeViewWirelessRoutesAvailableDidChangeNotification, front);
  activeObserver_ = center.addObserverForName(MPVolumeViewWirelessRouteActiveDidChangeNotification, front);
  themeObserver_ = observeThemeChanges(self, &VolumeView::themeDidChange);
  // Applied once now, so the first display already uses the current theme.
  themeDidChange();
}

void VolumeView::themeDidChange() {
  const auto& theme = UIAppearance::shared();
  auto airplay = UIImage::imageNamed("airplay");
  setRouteButtonImage(theme.imageWithTintColor(theme.lightBarBackgroundColor(), airplay), UIControlStateNormal);
  auto tinted = theme.imageWithTintColor(theme.tintColor(), airplay);
  setRouteButtonImage(tinted, UIControlStateHighlighted);
  setRouteButtonImage(tinted, UIControlStateSelected);
  // The slider is searched for again on each theme change rather than taken from volumeSlider().
  innerVolumeSliderColor(shared_from_this());
  setNeedsLayout();
}

void VolumeView::frontVolumeSlider() {
  if (auto slider = volumeSlider()) bringSubviewToFront(slider);
}

void VolumeView::layoutSubviews() {
  MPVolumeView::layoutSubviews();
  auto slider = volumeSlider();
  if (!slider || !minButton_ || !maxButton_) return;
  slider->bringSubviewToFront(minButton_);
  slider->bringSubviewToFront(maxButton_);
  CGRect b = slider->bounds();
  // The buttons are placed after the base layout, since the value-image rects depend on the
  // slider's laid-out bounds.
  minButton_->setFrame(CGRectInset(slider->minimumValueImageRectForBounds(b), kTapGrowth, kTapGrowth));
  maxButton_->setFrame(CGRectInset(slider->maximumValueImageRectForBounds(b), kTapGrowth, kTapGrowth));
}

void VolumeView::minVolume() {
  if (auto slider = volumeSlider()) slider->setValue(0);
}

void VolumeView::maxVolume() {
  // The top value is the slider's own maximum, not a fixed 1.
  if (auto slider = volumeSlider()) slider->setValue(slider->maximumValue());
}
