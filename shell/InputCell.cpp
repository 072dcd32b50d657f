/*
 * Builds a cell whose text field is pinned to the content margins, with the cell as the field's
 * delegate; first-responder calls go through the cell to the field.
 */
#include "shell/InputCell.h"

#include "library/UIAppearance.h"
#include "platform/uikit/NSLayoutConstraint.h"

std::shared_ptr<InputCell> InputCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<InputCell>(reuseIdentifier);
  // build needs the cell already held by a shared_ptr for shared_from_this, so it runs here after
  // make_shared and not in the constructor.
  cell->initWithStyle();
  cell->build();
  return cell;
}

void InputCell::build() {
  auto content = contentView();
  auto margins = content->layoutMarginsGuide();
  innerTextField_ = UITextField::create();
  innerTextField_->setTextColor(UIAppearance::shared().textColor());
  auto self = std::static_pointer_cast<InputCell>(shared_from_this());
  // Aliasing constructor: the delegate pointer shares the cell's ownership while pointing at its
  // UITextFieldDelegate base.
  innerTextField_->setDelegate(std::shared_ptr<UITextFieldDelegate>(self, static_cast<UITextFieldDelegate*>(self.get())));
  innerTextField_->setReturnKeyType(UIReturnKeyType::Done);
  innerTextField_->setClearButtonMode(UITextFieldViewMode::WhileEditing);
  innerTextField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(innerTextField_);
  NSLayoutConstraint::activateConstraints({
      innerTextField_->topAnchor().constraintEqualToAnchor(margins.topAnchor()),
      innerTextField_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      innerTextField_->bottomAnchor().constraintEqualToAnchor(margins.bottomAnchor()),
      innerTextField_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
  });
  // Sets the first font; it is a fixed 14 points whatever the size category.
  contentSizeCategoryDidChange();
}

void InputCell::contentSizeCategoryDidChange() {
  TableBaseCell::contentSizeCategoryDidChange();
  innerTextField_->setFont(UIFont::systemFontOfSize(14));
}

bool InputCell::textFieldShouldReturn(UITextField& textField) {
  // Done ends editing, dismissing the keyboard.
  textField.resignFirstResponder();
  return true;
}

bool InputCell::becomeFirstResponder() {
  TableBaseCell::becomeFirstResponder();
  // The answer is the text field's, given after the cell's own base call.
  return innerTextField_->becomeFirstResponder();
}

bool InputCell::resignFirstResponder() {
  TableBaseCell::resignFirstResponder();
  return innerTextField_->resignFirstResponder();
}
