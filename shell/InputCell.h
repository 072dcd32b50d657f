/*
 * Declares a table cell holding one text field and acting as that field's delegate; it forwards
 * becoming and resigning first responder to the field.
 */
#pragma once
// A text field filling the row; Done ends editing.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UITextField.h"
#include "shell/TableBaseCell.h"

class InputCell : public TableBaseCell, public UITextFieldDelegate {
 public:
  // Creates no text field, and the accessors below dereference it, so cells are made through
  // initWithReuseIdentifier, which builds it.
  explicit InputCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<InputCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::shared_ptr<UITextField>& innerTextField() const { return innerTextField_; }
  std::string text() const { return innerTextField_->text(); }
  void setText(const std::string& text) { innerTextField_->setText(text); }
  std::string placeholder() const { return innerTextField_->placeholder(); }
  void setPlaceholder(const std::string& placeholder) { innerTextField_->setPlaceholder(placeholder); }

  bool textFieldShouldReturn(UITextField& textField) override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void contentSizeCategoryDidChange() override;

 private:
  void build();
  std::shared_ptr<UITextField> innerTextField_;
};
