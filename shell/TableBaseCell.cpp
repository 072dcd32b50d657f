/*
 * Creates the base cell and applies the theme background once, at creation.
 */
#include "shell/TableBaseCell.h"

#include "library/UIAppearance.h"

std::shared_ptr<TableBaseCell> TableBaseCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<TableBaseCell>(reuseIdentifier);
  cell->initWithStyle();
  return cell;
}

void TableBaseCell::initWithStyle() { contentView()->setBackgroundColor(UIAppearance::shared().backgroundColor()); }
