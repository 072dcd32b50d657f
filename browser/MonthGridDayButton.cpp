/*
 * Builds a day button in two steps: construction, then setUp adds the count badge and subscribes
 * to theme changes. Both theme changes and layout reapply the badge colours. Layout also lifts the
 * day number and positions the badge beneath it.
 */
#include "browser/MonthGridDayButton.h"

#include "library/UIAppearance.h"
#include "shell/ThemeObserver.h"

namespace {
constexpr CGFloat kBadgeWidth = 24;
constexpr CGFloat kBadgeHeight = 12;
// With a 44-point-high button the badge spans 26 to 38 from the top, ending 6 points above the
// bottom.
constexpr CGFloat kBadgeTopFromBottom = 18;  // the badge's top lies this far above the bottom
constexpr CGFloat kTitleLift = 6;            // the number moves up to make room for the badge
}  // namespace

std::shared_ptr<MonthGridDayButton> MonthGridDayButton::initWithFrame(CGRect frame) {
  auto button = std::make_shared<MonthGridDayButton>(frame);
  button->setUp();
  return button;
}

void MonthGridDayButton::setUp() {
  detailLabel_ = UILabel::create();
  detailLabel_->setFont(UIFont::systemFontOfSize(10));
  detailLabel_->setAdjustsFontSizeToFitWidth(true);
  // A corner radius of half the badge height makes the badge a pill.
  detailLabel_->layer().setCornerRadius(6);
  detailLabel_->setClipsToBounds(true);
  detailLabel_->setTextAlignment(NSTextAlignment::Center);
  detailLabel_->setHidden(true);
  addSubview(detailLabel_);
  // The returned token is kept for the button's lifetime so the observation stays registered.
  themeObserver_ = observeThemeChanges(std::static_pointer_cast<MonthGridDayButton>(shared_from_this()),
                                       &MonthGridDayButton::themeDidChange);
  // Applies the current theme once, because the observer only fires on later changes.
  themeDidChange();
}

void MonthGridDayButton::applyBadgeBackground() {
  const auto& theme = UIAppearance::shared();
  detailLabel_->setBackgroundColor(isSelected() ? theme.tintColor() : theme.lightBarBackgroundColor());
}

void MonthGridDayButton::themeDidChange() {
  detailLabel_->setTextColor(UIAppearance::shared().lightTextColor());
  applyBadgeBackground();
  // The title turns to the tint colour only for days with a count or while selected; otherwise the
  // title colour is left as it is.
  if (!detailLabel_->text().empty() || isSelected())
    setTitleColor(UIAppearance::shared().tintColor(), UIControlStateNormal);
}

void MonthGridDayButton::layoutSubviews() {
  UIButton::layoutSubviews();
  // Reapplied on every layout, so the badge follows the selected state even without a theme
  // change.
  applyBadgeBackground();
  const CGRect b = bounds();
  auto title = titleLabel();
  CGRect titleFrame = title->frame();
  titleFrame.origin.y -= kTitleLift;
  title->setFrame(titleFrame);
  detailLabel_->setFrame(CGRectMake((b.size.width - kBadgeWidth) / 2, b.size.height - kBadgeTopFromBottom,
                                    kBadgeWidth, kBadgeHeight));
  // An empty count hides the badge here, whatever its earlier state.
  detailLabel_->setHidden(detailLabel_->text().empty());
}
