/*
 * Builds the navigation area with the library home as its root and, when settings allow rating, a
 * floating Rate button carrying a numeric badge. After init, three notifications drive the button:
 * a successful review removes it, a cancelled review reveals it, and a theme change recolours the
 * badge.
 */
#include "shell/MainNavigationController.h"

#include "library/Helper.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/TextMeasurer.h"
#include "shell/ControllerFactory.h"
#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"
#include "browser/GroupViewController.h"

std::shared_ptr<MainNavigationController> MainNavigationController::create() {
  auto nav = std::make_shared<MainNavigationController>(NavigationBar::barClass(), Toolbar::barClass());
  // init runs only once make_shared has finished, because shared_from_this, which init needs for
  // the button target and the weak observer captures, works only after a shared_ptr owns the
  // object.
  nav->init();
  return nav;
}

void MainNavigationController::init() {
  // The root is pushed before the early return below, so the home screen exists even when no
  // button is built.
  pushViewController(ControllerFactory::groupViewController(), false);
  // Rating is offered only where a review address is configured.
  if (Settings::shared().isReviewed() || !Settings::shared().canRate()) return;

  const UIFont font = UIFont::systemFontOfSize(16);
  const std::string title = NSLocalizedString("Rate");
  // The title is measured with the label's own font, so the button's size fits the text. With a
  // title 30 points wide the button is 54 wide: the label spans 2 to 32 and the 16-point badge
  // spans 36 to 52, leaving a 2-point inset on the right.
  const CGSize titleSize = TextMeasurer::current().sizeOfText(title, font);
  rateButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  rateButton_->setBackgroundColor(UIAppearance::shared().backgroundColor());
  rateButton_->layer().setCornerRadius(4);
  // The button starts hidden unless the user has already cancelled a review prompt; a later
  // cancellation reveals it through showRateButton.
  rateButton_->setHidden(!Settings::shared().isReviewCancelled());
  auto self = std::static_pointer_cast<MainNavigationController>(shared_from_this());
  rateButton_->addTarget(self, &MainNavigationController::rateAction, UIControlEventTouchUpInside);
  rateButton_->setTranslatesAutoresizingMaskIntoConstraints(false);

  auto label = UILabel::create();
  label->setText(title);
  label->setFont(font);
  label->setTextColor(UIAppearance::shared().infoTextColor().colorWithAlphaComponent(0.3));
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  rateButton_->addSubview(label);
  NSLayoutConstraint::activateConstraints({
      label->leadingAnchor().constraintEqualToAnchor(rateButton_->leadingAnchor(), 2),
      label->centerYAnchor().constraintEqualToAnchor(rateButton_->centerYAnchor()),
  });

  tipLabel_ = UILabel::create();
  // A corner radius of 8 on a 16 by 16 badge makes it round, and clipping keeps the background
  // colour inside that circle.
  tipLabel_->layer().setCornerRadius(8);
  tipLabel_->setClipsToBounds(true);
  tipLabel_->setTextAlignment(NSTextAlignment::Center);
  tipLabel_->setFont(UIFont::boldSystemFontOfSize(10));
  tipLabel_->setAdjustsFontSizeToFitWidth(true);
  // The badge always shows the number 1, formatted by Helper; fitting to the width shrinks the
  // text to the small circle.
  tipLabel_->setText(Helper::shared().displayInteger(1));
  tipLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  rateButton_->addSubview(tipLabel_);
  NSLayoutConstraint::activateConstraints({
      tipLabel_->trailingAnchor().constraintEqualToAnchor(rateButton_->trailingAnchor(), -2),
      tipLabel_->centerYAnchor().constraintEqualToAnchor(rateButton_->centerYAnchor()),
      tipLabel_->widthAnchor().constraintEqualToConstant(16),
      tipLabel_->heightAnchor().constraintEqualToConstant(16),
  });

  view()->addSubview(rateButton_);
  NSLayoutConstraint::activateConstraints({
      rateButton_->trailingAnchor().constraintEqualToAnchor(view()->trailingAnchor(), -16),
      // Above the height of a toolbar, so it never covers one's buttons.
      rateButton_->bottomAnchor().constraintEqualToAnchor(view()->bottomAnchor(), -16 - UIToolbar::kHeight),
      rateButton_->widthAnchor().constraintEqualToConstant(titleSize.width + 24),
      rateButton_->heightAnchor().constraintEqualToConstant(titleSize.height),
  });

  // The handlers capture only a weak pointer, so the controller is not kept alive by its own
  // observers; once it is gone, they do nothing.
  std::weak_ptr<MainNavigationController> weak = self;
  auto& center = NSNotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName("SettingsReviewSuccess", [weak](auto&) {
    if (auto nav = weak.lock()) nav->removeRateButton();
  }));
  observers_.push_back(center.addObserverForName("SettingsReviewCancelled", [weak](auto&) {
    if (auto nav = weak.lock()) nav->showRateButton();
  }));
  observers_.push_back(center.addObserverForName("SettingsThemeDidChange", [weak](auto&) {
    if (auto nav = weak.lock()) nav->themeDidChange();
  }));
  // Colours the badge for the current theme at once, because the notification only reports later
  // changes.
  themeDidChange();
}

void MainNavigationController::showRateButton() {
  // After removeRateButton has reset the pointer, a later cancellation shows nothing.
  if (rateButton_) rateButton_->setHidden(false);
}

void MainNavigationController::removeRateButton() {
  if (!rateButton_) return;
  rateButton_->removeFromSuperview();
  // Once the button is reset, both showRateButton and removeRateButton do nothing.
  rateButton_.reset();
}

void MainNavigationController::rateAction() { Settings::shared().gotoReview("tip"); }

void MainNavigationController::themeDidChange() {
  // The badge is null when init returned early (already reviewed or rating unavailable), and a
  // theme change then has nothing to recolour.
  if (!tipLabel_) return;
  tipLabel_->setBackgroundColor(UIAppearance::shared().tintColor());
  tipLabel_->setTextColor(UIAppearance::shared().lightTextColor());
}
