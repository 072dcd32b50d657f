/*
 * Builds the level bar, themes it and manages its optional threshold slider. create lays the
 * 1-point bar along the top and applies the current theme at once. setMaxValue adds the slider on
 * first use, and its events pass through sliderValueChanged for clamping and recolouring.
 * setProgress feeds levels that updateLevelColour compares with the slider, and reset takes the
 * slider away again.
 */
#include "screens/ProgressView.h"

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIImage.h"
#include "shell/ThemeObserver.h"

std::shared_ptr<ProgressView> ProgressView::create() {
  auto view = std::make_shared<ProgressView>();
  view->setMultipleTouchEnabled(true);
  auto bar = UIProgressView::create();
  auto track = UIImage::imageNamed("slider_track");
  bar->setProgressImage(track);
  bar->setTrackImage(track);
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);
  view->addSubview(bar);
  NSLayoutConstraint::activateConstraints({
      bar->leadingAnchor().constraintEqualToAnchor(view->leadingAnchor()),
      bar->trailingAnchor().constraintEqualToAnchor(view->trailingAnchor()),
      bar->topAnchor().constraintEqualToAnchor(view->topAnchor()),
      bar->heightAnchor().constraintEqualToConstant(1),
  });
  view->progressView_ = bar;
  // The theme is also applied right away, so the bar has its colours before any theme notification
  // arrives.
  view->themeObserver_ = observeThemeChanges(view, &ProgressView::themeDidChange);
  view->themeDidChange();
  return view;
}

void ProgressView::themeDidChange() {
  const auto& theme = UIAppearance::shared();
  tint_ = theme.tintColor();
  progressView_->setProgressTintColor(tint_);
  progressView_->setTrackTintColor(theme.disabledTintColor());
  if (slider_) slider_->setTintColor(theme.warningTintColor());
}

void ProgressView::setMaxValue(float maxValue) {
  maxValue_ = maxValue;
  // Later calls only change the stored maximum; the existing slider and its targets stay as they
  // are.
  if (slider_) return;
  auto slider = UISlider::create();
  auto self = std::static_pointer_cast<ProgressView>(shared_from_this());
  slider->addTarget(self, &ProgressView::sliderValueChanged, UIControlEventValueChanged);
  slider->setTintColor(UIAppearance::shared().warningTintColor());
  slider->setThumbImage(UIImage::imageNamed("slider_button"), UIControlStateNormal);
  // The clear tracks leave only the thumb visible, laid over the bar from its top edge and 14
  // points tall.
  slider->setMinimumTrackTintColor(UIColor::clearColor());
  slider->setMaximumTrackTintColor(UIColor::clearColor());
  slider->setMinimumValue(0);
  slider->setMaximumValue(1);
  slider->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(slider);
  NSLayoutConstraint::activateConstraints({
      slider->leadingAnchor().constraintEqualToAnchor(progressView_->leadingAnchor()),
      slider->trailingAnchor().constraintEqualToAnchor(progressView_->trailingAnchor()),
      slider->topAnchor().constraintEqualToAnchor(progressView_->topAnchor()),
      slider->heightAnchor().constraintEqualToConstant(14),
  });
  slider_ = slider;
}

void ProgressView::setValue(float value) {
  // The value is kept as minValue_, the margin that sliderValueChanged clamps to. For example, a
  // value of 0.1 with a maximum of 1 puts the slider at 0.1.
  minValue_ = value;
  if (slider_ && maxValue_ > 0) slider_->setValue(value / maxValue_);
}

float ProgressView::value() const { return slider_ ? slider_->value() * maxValue_ : 0; }

void ProgressView::setProgress(float progress) {
  progressView_->setProgress(progress);
  updateLevelColour();
}

void ProgressView::updateLevelColour() {
  if (!slider_) return;
  // A colour set anew redraws the whole bar: only a change of colour is set.
  const UIColor wanted = slider_->value() < progressView_->progress() ? tint_ : UIAppearance::shared().warningTintColor();
  if (progressView_->progressTintColor() != wanted) progressView_->setProgressTintColor(wanted);
}

void ProgressView::sliderValueChanged() {
  if (!slider_ || maxValue_ <= 0) return;
  const float p = slider_->value(), M = maxValue_, m = minValue_;
  // With M = 1 and m = 0.1, the slider stays between 0.1 and 0.9: a position of 0.05 is set to
  // 0.1, and one of 0.95 to 0.9.
  if (p * M < m) slider_->setValue(m / M);
  else if (p > M - m * M) slider_->setValue(M - m * M);
  // The level is told only when it changes: the threshold moved past it recolours the bar now.
  updateLevelColour();
}

void ProgressView::reset() {
  if (!slider_) return;
  slider_->removeFromSuperview();
  slider_.reset();
  maxValue_ = 0;
  // The tint is restored so the bar does not stay in the warning colour once the slider is gone.
  progressView_->setProgressTintColor(UIAppearance::shared().tintColor());
}
