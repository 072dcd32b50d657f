/*
 * Builds the cell in one step: a new picker is added to the content view and pinned to its four
 * edges. initWithStyle runs first so that the content view exists.
 */
#include "shell/DatePikerCell.h"

#include "platform/uikit/NSLayoutConstraint.h"

std::shared_ptr<DatePikerCell> DatePikerCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<DatePikerCell>(reuseIdentifier);
  cell->initWithStyle();
  auto content = cell->contentView();
  cell->datePiker_ = UIDatePicker::create();
  // Without this, constraints made from the autoresizing mask would conflict with the four edge
  // constraints below.
  cell->datePiker_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(cell->datePiker_);
  NSLayoutConstraint::activateConstraints({
      cell->datePiker_->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
      cell->datePiker_->topAnchor().constraintEqualToAnchor(content->topAnchor()),
      cell->datePiker_->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
      cell->datePiker_->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
  });
  return cell;
}
