/*
 * Builds the peek screen, a card showing the bar widget, the elapsed and remaining time, and the
 * current item's name. The play panel feeds it through setEffectValue while it is registered. It
 * registers in viewDidAppear and unregisters in viewDidDisappear, but only if the panel still
 * holds this screen. Preview actions come from the weakly held data source. On destruction the
 * screen pauses playback when autoPuase_ is set and notPause_ is not.
 */
#include "screens/EffectViewController.h"

#include "audio/PlayingCenter.h"
#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"
#include "shell/ControllerFactory.h"
#include "screens/PlayViewController.h"

std::shared_ptr<EffectViewController> EffectViewController::init() {
  std::shared_ptr<EffectViewController> screen(new EffectViewController());
  // Loading the view at once creates the labels and widget before the panel's first
  // setEffectValue, which uses them without checks.
  screen->loadViewIfNeeded();
  return screen;
}

// The panel holds the preview weakly, so the registration lapses by itself here; the destructor
// touches no other screen (it may run while the screens are being taken down).
EffectViewController::~EffectViewController() {
  // notPause_ is set only by an unanimated dismiss, so after an unanimated dismiss playback keeps
  // running.
  if (!notPause_ && autoPuase_) PlayingCenter::shared()->pause();
}

void EffectViewController::loadView() {
  UIViewController::loadView();
  auto root = view();
  auto& theme = UIAppearance::shared();
  auto margins = root->layoutMarginsGuide();
  // Starting at 29 makes the first setEffectValue already meet n >= 29.
  count_ = 29;
  // Shown as a card over the dimmed window: opaque in the theme's colour.
  root->setBackgroundColor(theme.backgroundColor());

  // 40 bars; the widget spans the margins, is 100 points high and has its bottom on the root's
  // vertical centre.
  effectView_ = EQVisualizer::initWithNumberOfBars(40);
  effectView_->setBarColor(theme.tintColor());
  effectView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(effectView_);

  auto timeLabel = [&](NSTextAlignment alignment) {
    auto label = UILabel::create();
    label->setFont(UIFont::fontWithName(theme.timeFontName(), 12));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(alignment);
    label->setTextColor(theme.textColor());
    label->setText(Helper::shared().displayTime(0));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(label);
    return label;
  };
  currentTimeLabel_ = timeLabel(NSTextAlignment::Left);
  overTimeLabel_ = timeLabel(NSTextAlignment::Right);

  nameLabel_ = UILabel::create();
  nameLabel_->setFont(UIFont::systemFontOfSize(10));
  nameLabel_->setTextColor(theme.textColor());
  nameLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  nameLabel_->setTextAlignment(NSTextAlignment::Center);
  nameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(nameLabel_);

  // The time labels sit 16 points below the centre line at either margin. The name label shares
  // their top and bottom and fills the space between them with 16-point gaps, truncating at its
  // tail when squeezed.
  NSLayoutConstraint::activateConstraints({
      effectView_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      effectView_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      effectView_->bottomAnchor().constraintEqualToAnchor(root->centerYAnchor()),
      effectView_->heightAnchor().constraintEqualToConstant(100),
      currentTimeLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      currentTimeLabel_->topAnchor().constraintEqualToAnchor(root->centerYAnchor(), 16),
      overTimeLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      overTimeLabel_->topAnchor().constraintEqualToAnchor(currentTimeLabel_->topAnchor()),
      nameLabel_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      nameLabel_->topAnchor().constraintEqualToAnchor(currentTimeLabel_->topAnchor()),
      nameLabel_->bottomAnchor().constraintEqualToAnchor(currentTimeLabel_->bottomAnchor()),
      nameLabel_->leadingAnchor().constraintEqualToAnchor(currentTimeLabel_->trailingAnchor(), 16),
      nameLabel_->trailingAnchor().constraintEqualToAnchor(overTimeLabel_->leadingAnchor(), -16),
  });
}

void EffectViewController::setEffectValue(float level) {
  // Starting from 29, call 1 sees n = 29 and feeds the bars, then count_ becomes 0. Calls 2 to 30
  // see 0 to 28 and skip, and call 31 feeds again.
  const NSInteger n = count_++;
  // The first update feeds the bars, then every 30th: about three times a second at the panel's rate.
  if (n >= 29) {
    count_ = 0;
    effectView_->setValue(level);
  }
  auto player = PlayingCenter::shared();
  const double current = player->currentTime();
  currentTimeLabel_->setText(Helper::shared().displayTime(current));
  // The remaining time is shown as a negative value: 30 s into a 200 s item gives −170.
  overTimeLabel_->setText(Helper::shared().displayTime(current - player->duration()));
  auto item = player->currentItem();
  const std::string name = item ? item->displayFilename() : std::string();
  // The text is set only when canonicallyEqual says the name changed, so an unchanged name does
  // not reset the label on every update.
  if (!canonicallyEqual(nameLabel_->text(), name)) nameLabel_->setText(name);
}

void EffectViewController::registerWithPlayPanel(bool registering) {
  auto panel = ControllerFactory::playViewController();
  if (!panel) return;
  // The screen must be owned by a shared_ptr for shared_from_this.
  if (registering) panel->setEffectViewController(std::static_pointer_cast<EffectViewController>(shared_from_this()));
  else if (panel->effectViewController().get() == this) panel->setEffectViewController({});
}

void EffectViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  registerWithPlayPanel(true);
}

void EffectViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  registerWithPlayPanel(false);
}

void EffectViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  // Only an unanimated dismiss skips the pause in the destructor; an animated one leaves notPause_
  // unchanged.
  if (!animated) notPause_ = true;
  UIViewController::dismissViewControllerAnimated(animated, std::move(completion));
}

std::vector<std::shared_ptr<UIPreviewAction>> EffectViewController::previewActionItems() const {
  auto source = dataSource_.lock();
  if (!source) return {};
  // Returns no actions without a data source; the const_cast is needed because previewWithItem
  // takes a non-const reference.
  return source->previewWithItem(const_cast<EffectViewController&>(*this), PlayingCenter::shared()->currentItem());
}
