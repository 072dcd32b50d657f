/*
 * Wraps one UIDatePicker in a table cell and passes its mode and date through to it. The accessors
 * dereference datePiker_ without checking it, so the cell must come from initWithReuseIdentifier,
 * not from the bare constructor.
 */
#pragma once
// A date picker filling the whole row (no margins).
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/uikit/UIDatePicker.h"
#include "shell/TableBaseCell.h"

class DatePikerCell : public TableBaseCell {
 public:
  explicit DatePikerCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<DatePikerCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::shared_ptr<UIDatePicker>& datePiker() const { return datePiker_; }
  UIDatePickerMode datePickerMode() const { return datePiker_->datePickerMode(); }
  void setDatePickerMode(UIDatePickerMode mode) { datePiker_->setDatePickerMode(mode); }
  NSDate date() const { return datePiker_->date(); }
  void setDate(const NSDate& date) { datePiker_->setDate(date); }

 private:
  std::shared_ptr<UIDatePicker> datePiker_;
};
