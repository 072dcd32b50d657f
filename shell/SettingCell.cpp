/*
 * Builds a row of the settings list: an icon on the leading margin, a title beside it and a value
 * label on the trailing margin, all filled from an item held weakly. The factory builds the
 * subviews first, then registers for theme changes and applies the theme once, so colours are
 * right before any notification arrives. setItem sets the texts, images and the colour swatch.
 * themeDidChange later re-applies the icon tint and the value colour, and repaints a colour row's
 * swatch from its item while that item still exists.
 */
#include "shell/SettingCell.h"

#include "library/UIAppearance.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "shell/ThemeObserver.h"

std::shared_ptr<SettingCell> SettingCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<SettingCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  // Registered only after build, because themeDidChange dereferences the labels and the image view
  // that build creates.
  cell->themeObserver_ = observeThemeChanges(cell, &SettingCell::themeDidChange);
  cell->themeDidChange();
  return cell;
}

void SettingCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();

  innerImageView_ = UIImageView::create();
  innerImageView_->setContentMode(UIViewContentMode::Center);
  innerImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerImageView_);

  innerDetailTextLabel_ = UILabel::create();
  innerDetailTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerDetailTextLabel_);

  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setAdjustsFontSizeToFitWidth(true);
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTextColor(UIAppearance::shared().textColor());
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);

  // The title's trailing edge is only bounded (at most the value's leading edge minus 16). With
  // the font-size fitting set above, a long title shrinks instead of pushing the value out of the
  // row.
  NSLayoutConstraint::activateConstraints({
      innerImageView_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerImageView_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerImageView_->widthAnchor().constraintEqualToConstant(24),
      innerImageView_->heightAnchor().constraintEqualToConstant(24),
      innerDetailTextLabel_->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
      innerDetailTextLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(innerImageView_->trailingAnchor(), 16),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(innerDetailTextLabel_->leadingAnchor(), -16),
  });
  // Applies the fonts now that the labels exist; later size-category changes go through the same
  // method.
  contentSizeCategoryDidChange();
  setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
}

void SettingCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  innerDetailTextLabel_->setFont(UIFont::systemFontOfSize(14));
  innerTextLabel_->setFont(UIFont::systemFontOfSize(14));
}

void SettingCell::setItem(const SettingItem::Ptr& item) {
  item_ = item;
  // A null item clears only the weak reference; the texts and images from the previous item stay
  // on screen.
  if (!item) return;
  innerImageView_->setImage(item->image());
  innerImageView_->setHighlightedImage(item->highlightedImage());
  innerTextLabel_->setText(item->text());
  if (item->isColor()) {
    // Five spaces give the value label a width, so its background colour shows as a small swatch.
    innerDetailTextLabel_->setText("     ");
    innerDetailTextLabel_->setBackgroundColor(item->color());
  } else {
    innerDetailTextLabel_->setText(uppercaseString(item->detail()));
    innerDetailTextLabel_->setBackgroundColor(UIColor::clearColor());
  }
}

void SettingCell::themeDidChange() {
  const auto& appearance = UIAppearance::shared();
  auto item = item_.lock();
  // Only colour rows repaint the swatch; other rows keep the clear background that setItem gave
  // them.
  if (item && item->isColor()) innerDetailTextLabel_->setBackgroundColor(item->color());
  innerImageView_->setTintColor(appearance.barBackgroundColor());
  innerDetailTextLabel_->setTextColor(appearance.infoTextColor());
}
