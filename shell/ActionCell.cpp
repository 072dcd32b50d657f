/*
 * Builds a table cell holding one label pinned to the content view's layout margins and coloured
 * with the appearance's tint colour. The factory constructs the cell, runs the base initializer
 * and then build(), which adds the label and sets its font through contentSizeCategoryDidChange();
 * the text accessors forward to that label.
 */
#include "shell/ActionCell.h"

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<ActionCell> ActionCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<ActionCell>(reuseIdentifier);
  cell->initWithStyle();
  // Every accessor below dereferences innerTextLabel_, which only build() creates, so cells are
  // meant to come from this factory.
  cell->build();
  return cell;
}

void ActionCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  innerTextLabel_ = UILabel::create();
  innerTextLabel_->setBackgroundColor(UIColor::clearColor());
  innerTextLabel_->setTextColor(UIAppearance::shared().tintColor());
  innerTextLabel_->setTextAlignment(NSTextAlignment::Natural);
  innerTextLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextLabel_);
  NSLayoutConstraint::activateConstraints({
      innerTextLabel_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      innerTextLabel_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
  });
  // Called here so the label has its font from creation, not only after the first size-category
  // change.
  contentSizeCategoryDidChange();
}

void ActionCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  // A fixed 14-point size, so the text does not grow or shrink with the size category even though
  // this runs on each change.
  innerTextLabel_->setFont(UIFont::systemFontOfSize(14));
}

std::string ActionCell::text() const { return innerTextLabel_->text(); }
void ActionCell::setText(const std::string& text) { innerTextLabel_->setText(text); }

void ActionCell::setIsDestructive(bool destructive) {
  isDestructive_ = destructive;
  innerTextLabel_->setTextColor(UIAppearance::shared().tintColor());
}
