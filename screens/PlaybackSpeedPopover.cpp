/*
 * Builds and runs the speed chooser. create makes the popover and loads its view at once, so
 * setSpeed can reach the slider and segments before anything is shown. showWithSpeed sets the
 * starting speed quietly, sizes and presents the popover, and only then marks it initialized. From
 * then on the preset segments and the slider both go through setSpeed, which keeps the two
 * controls in step and reports each real change. okAction reports the final speed once the popover
 * has gone.
 */
#include "screens/PlaybackSpeedPopover.h"

#include <algorithm>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/UIScreen.h"
#include "shell/ControllerFactory.h"

namespace {
// Presets tested in this order when a speed is shown: the common 1 first.
constexpr int kSelectionOrder[5] = {2, 0, 1, 3, 4};
}  // namespace

std::shared_ptr<PlaybackSpeedPopover> PlaybackSpeedPopover::create() {
  auto popover = std::make_shared<PlaybackSpeedPopover>();
  popover->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto presentation = popover->popoverPresentationController()) {
    // The aliasing constructor shares the popover's ownership while pointing at its delegate base,
    // so the presentation controller's pointer keeps the whole popover alive.
    presentation->setDelegate(std::shared_ptr<UIPopoverPresentationControllerDelegate>(
        popover, static_cast<UIPopoverPresentationControllerDelegate*>(popover.get())));
    presentation->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  // Without this, the setSpeed call in showWithSpeed would reach selectSlider_ and
  // segmentedControl_ before loadView had created them.
  popover->loadViewIfNeeded();
  return popover;
}

void PlaybackSpeedPopover::loadView() {
  UIViewController::loadView();
  auto root = view();
  auto self = std::static_pointer_cast<PlaybackSpeedPopover>(shared_from_this());
  // The control handlers capture this weak reference, so the controls don't keep the popover
  // alive, and an event arriving after it has gone does nothing.
  std::weak_ptr<PlaybackSpeedPopover> weak = self;
  const auto& theme = UIAppearance::shared();

  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setText(NSLocalizedString("SpeedAction"));
  titleLabel_->setFont(UIFont::systemFontOfSize(14));
  titleLabel_->setTextAlignment(NSTextAlignment::Center);
  titleLabel_->setAdjustsFontSizeToFitWidth(true);
  titleLabel_->setTextColor(theme.infoTextColor());

  selectSlider_ = MarkerScrubber::create();
  selectSlider_->setMinimumValue(0.25f);
  selectSlider_->setMaximumValue(3.0f);
  selectSlider_->setMaxFractionDigitsDisplayed(0);
  selectSlider_->setFont(UIFont::fontWithName(theme.timeFontName(), 16));
  selectSlider_->setThumbImage(UIImage::imageNamed("volume_button"), UIControlStateNormal);
  // The slider asks this object, through stringForValue, for the text of its value bubble; like
  // the presentation delegate, this pointer shares the popover's ownership.
  selectSlider_->setDataSource(std::shared_ptr<MarkerScrubberDataSource>(self, static_cast<MarkerScrubberDataSource*>(this)));
  selectSlider_->setTextColor(UIColor::whiteColor());
  selectSlider_->setTintColor(theme.tintColor());
  selectSlider_->setMinimumTrackTintColor(theme.tintColor());
  selectSlider_->setMaximumTrackTintColor(theme.infoTextColor());
  selectSlider_->setPopUpViewColor(theme.tintColor());
  selectSlider_->setPopUpViewBesideThumb(true);  // the title right above the slider stays readable while dragging
  selectSlider_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->selectSliderValueChanged(); },
                           UIControlEventValueChanged);

  segmentedControl_ = std::make_shared<UISegmentedControl>();
  // Segment i shows preset i, so segment indices and kPresets indices match;
  // segmentedControlIndexChanged relies on this.
  for (NSInteger i = 0; i < 5; ++i)
    segmentedControl_->insertSegmentWithTitle(stringWithFormat("×%@", Helper::shared().displayFloat(kPresets[i])), i, false);
  segmentedControl_->setTintColor(theme.tintColor());
  segmentedControl_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->segmentedControlIndexChanged(); },
                               UIControlEventValueChanged);

  okButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  okButton_->setTitle(NSLocalizedString("OK"), UIControlStateNormal);
  okButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
  okButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  okButton_->setTintColor(theme.tintColor());
  okButton_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->okAction(); }, UIControlEventTouchUpInside);

  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
  auto margins = root->layoutMarginsGuide();
  // Title, slider and segments span the margins and stack down from the top at 44, 44 and 30
  // points. With the OK button's 60 points and its 8-point bottom gap, that fills 186 of the 192
  // points showWithSpeed asks for.
  for (const std::shared_ptr<UIView>& v : {std::shared_ptr<UIView>(titleLabel_), std::shared_ptr<UIView>(selectSlider_),
                                           std::shared_ptr<UIView>(segmentedControl_)}) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(v);
    constraints.push_back(v->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()));
    constraints.push_back(v->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()));
  }
  okButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(okButton_);
  constraints.push_back(titleLabel_->topAnchor().constraintEqualToAnchor(root->topAnchor()));
  constraints.push_back(titleLabel_->heightAnchor().constraintEqualToConstant(44));
  constraints.push_back(selectSlider_->topAnchor().constraintEqualToAnchor(titleLabel_->bottomAnchor()));
  constraints.push_back(selectSlider_->heightAnchor().constraintEqualToConstant(44));
  constraints.push_back(segmentedControl_->topAnchor().constraintEqualToAnchor(selectSlider_->bottomAnchor()));
  constraints.push_back(segmentedControl_->heightAnchor().constraintEqualToConstant(30));
  constraints.push_back(okButton_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()));
  constraints.push_back(okButton_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -8));
  constraints.push_back(okButton_->heightAnchor().constraintEqualToConstant(60));
  NSLayoutConstraint::activateConstraints(constraints);
}

std::optional<std::string> PlaybackSpeedPopover::stringForValue(MarkerScrubber&, float value) {
  return stringWithFormat("×%@", Helper::shared().displayFloatFixed(value));
}

std::optional<UIModalPresentationStyle> PlaybackSpeedPopover::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController&) {
  // Returning None keeps the chooser a popover even at compact widths, where UIKit would otherwise
  // adapt it to a full-screen presentation.
  return UIModalPresentationStyle::None;
}

void PlaybackSpeedPopover::showWithSpeed(float speed) {
  // This runs while initialized_ is still false, so no speedDidChange goes out for the starting
  // speed.
  setSpeed(speed);
  // The width is the screen width less 36 points, capped at 414: a 375-point screen gives 339, and
  // a 768-point one gives 414.
  double width = std::min(UIScreen::mainScreen().bounds().size.width - 36, 414.0);
  setPreferredContentSize(CGSizeMake(width, 192));
  ControllerFactory::presentViewController(shared_from_this(), true);
  initialized_ = true;
}

void PlaybackSpeedPopover::setSpeed(float v) {
  // A change counts only once the chooser is shown and only for a value that differs from the
  // stored one, so repeated events with the same value stay silent.
  bool changed = initialized_ && speed_ != v;
  speed_ = v;
  selectSlider_->setValue(v);
  NSInteger selected = UISegmentedControlNoSegment;
  // The match is exact float equality: 1.0 selects segment 2, while a slider value of 1.1 matches
  // no preset and clears the selection.
  for (int index : kSelectionOrder)
    if (kPresets[index] == v) {
      selected = index;
      break;
    }
  segmentedControl_->setSelectedSegmentIndex(selected);
  // The delegate is told only after both controls show the new value.
  if (changed)
    if (auto d = delegate()) d->speedDidChange(*this, speed_);
}

void PlaybackSpeedPopover::segmentedControlIndexChanged() {
  NSInteger i = segmentedControl_->selectedSegmentIndex();
  // Index -1 (no segment selected) is ignored.
  if (i >= 0 && i < 5) setSpeed(kPresets[i]);
}

void PlaybackSpeedPopover::selectSliderValueChanged() { setSpeed(selectSlider_->value()); }

void PlaybackSpeedPopover::okAction() {
  auto self = std::static_pointer_cast<PlaybackSpeedPopover>(shared_from_this());
  // The block holds a strong reference, so the popover lives until the dismissal finishes; the
  // speed sent is whatever speed_ holds at that moment.
  dismissViewControllerAnimated(true, [self] {
    if (auto d = self->delegate()) d->okButtonClick(*self, self->speed_);
  });
}
