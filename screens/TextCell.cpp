/*
 * Lays out one transcript row with two labels. A time label 48 points wide sits at the trailing
 * margin. A multi-line text label sits on its leading side and may come no closer than 16 points
 * to it. The same two numbers are kept as constants below for the size calculation. Changing them
 * in only one place makes measured heights differ from laid-out ones.
 */
#include "screens/TextCell.h"

#include <algorithm>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"

// Use this rather than the constructor: the labels and their constraints exist only once build has
// run.
std::shared_ptr<TextCell> TextCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<TextCell>(reuseIdentifier);
  cell->initWithStyle();
  cell->build();
  return cell;
}

void TextCell::build() {
  auto& theme = UIAppearance::shared();
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();

  innerTimeLabel_ = UILabel::create();
  innerTimeLabel_->setFont(UIFont::fontWithName(theme.timeFontName(), 12));
  innerTimeLabel_->setTextColor(theme.textColor());
  innerTimeLabel_->setAdjustsFontSizeToFitWidth(true);
  innerTimeLabel_->setTextAlignment(NSTextAlignment::Right);
  innerTimeLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTimeLabel_);

  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setNumberOfLines(0);
  innerTextLabel_->setFont(UIFont::systemFontOfSize(12));
  innerTextLabel_->setTextColor(theme.lightTextColor());
  innerTextLabel_->setBackgroundColor(theme.textColor());
  innerTextLabel_->layer().setCornerRadius(4);
  innerTextLabel_->setClipsToBounds(true);
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);

  NSLayoutConstraint::activateConstraints({
      innerTimeLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTimeLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTimeLabel_->widthAnchor().constraintEqualToConstant(48),
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(innerTimeLabel_->leadingAnchor(), -16),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
  });
}

// A null item clears both labels, so a reused cell keeps no text from its last entry.
void TextCell::setItem(const std::shared_ptr<TextItem>& item) {
  item_ = item;
  innerTimeLabel_->setText(item ? Helper::shared().displayTime(item->time()) : std::string());
  innerTextLabel_->setText(item ? item->text() : std::string());
}

namespace {
constexpr CGFloat kTimeWidth = 48;
constexpr CGFloat kTimeGap = 16;
}  // namespace

// For example, a 375-point cell with 16-point margins leaves 375 − 32 − 48 − 16 = 279 points. A
// cell too narrow for the time column gives 0 rather than a negative width.
CGFloat TextCell::textWidth(CGFloat width) const {
  const UIEdgeInsets margins = const_cast<TextCell*>(this)->contentView()->layoutMargins();
  return std::max<CGFloat>(0, width - margins.left - margins.right - kTimeWidth - kTimeGap);
}

CGSize TextCell::sizeThatFits(CGSize size) const {
  // A zero or negative width falls back to the cell's current width.
  const CGFloat width = size.width > 0 ? size.width : bounds().size.width;
  const UIEdgeInsets margins = const_cast<TextCell*>(this)->contentView()->layoutMargins();
  const CGFloat text = innerTextLabel_->sizeThatFits({textWidth(width), 0}).height;
  const CGFloat time = innerTimeLabel_->sizeThatFits({kTimeWidth, 0}).height;
  // The row is as tall as the taller label plus the top and bottom margins, so a one-line entry
  // still fits its time.
  return {width, std::max(text, time) + margins.top + margins.bottom};
}

void TextCell::layoutSubviews() {
  // The wrap width is set before the base layout, so the label breaks its lines at the width the
  // constraints leave it.
  innerTextLabel_->setPreferredMaxLayoutWidth(textWidth(bounds().size.width));
  TableBaseCell::layoutSubviews();
}
