/*
 * Builds a two-label section header inside the content view and sets its fonts. build() sets 16 pt
 * side margins, then pins the text label to the top, leading and bottom margins, and pins the
 * detail label to the trailing margin, centred on the text label's row.
 * contentSizeCategoryDidChange() sets both fonts: build() calls it at the end, and it runs again
 * on each size-category change.
 */
#include "browser/MonthGroupCell.h"

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIFont.h"

// build() runs after make_shared, so textLabel() and detailTextLabel() return null until it has
// run; this factory is the only place here that calls it.
std::shared_ptr<MonthGroupCell> MonthGroupCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<MonthGroupCell>(reuseIdentifier);
  cell->build();
  return cell;
}

void MonthGroupCell::build() {
  auto content = contentView();
  // The header's text lines up with the rows' 16 pt leading inset, its detail with their trailing edge.
  const UIEdgeInsets inset = content->layoutMargins();
  content->setLayoutMargins(UIEdgeInsetsMake(inset.top, 16, inset.bottom, 16));
  auto margins = content->layoutMarginsGuide();
  const auto& appearance = UIAppearance::shared();

  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setTextColor(appearance.infoTextColor());
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  auto bottom = innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor());
  // At 750 the bottom pin ranks below required constraints, so the header's own height wins if it
  // disagrees with the label's height.
  bottom->setPriority(750);
  NSLayoutConstraint::activateConstraints({
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      bottom,
  });

  innerDetailTextLabel_ = UILabel::create();
  innerDetailTextLabel_->setTextColor(appearance.textColor());
  innerDetailTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerDetailTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerDetailTextLabel_);
  NSLayoutConstraint::activateConstraints({
      innerDetailTextLabel_->centerYAnchor().constraintEqualToAnchor(innerTextLabel_->centerYAnchor()),
      innerDetailTextLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
  });
  // The fonts are set through the same hook a size-category change calls, so a new header starts
  // with the same fonts.
  contentSizeCategoryDidChange();
}

void MonthGroupCell::contentSizeCategoryDidChange() {
  TableBaseHeaderFooter::contentSizeCategoryDidChange();
  // The sizes are fixed points, so each call applies the same 14 pt detail and 12 pt text fonts.
  innerDetailTextLabel_->setFont(UIFont::systemFontOfSize(14));
  innerTextLabel_->setFont(UIFont::systemFontOfSize(12));
}
