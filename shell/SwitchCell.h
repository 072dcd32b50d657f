#pragma once
// A labelled switch. Bound to a user-defaults key it shows and writes that boolean by itself
// (inverted for an "off" key); a delegate can take over the user's toggles instead.
//
// Main thread only.
#include <memory>
#include <string>

#include "shell/SwitchCellDelegate.h"
#include "shell/TableBaseCell.h"

class UILabel;
class UISwitch;

class SwitchCell : public TableBaseCell {
 public:
  explicit SwitchCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<SwitchCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  bool isOFF() const { return isOFF_; }
  // Set before setKey, which reads it.
  void setIsOFF(bool isOFF) { isOFF_ = isOFF; }
  const std::string& key() const { return key_; }
  void setKey(const std::string& key);
  std::shared_ptr<SwitchCellDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the screen that shows the cell.
  void setDelegate(std::weak_ptr<SwitchCellDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  const std::shared_ptr<UISwitch>& innerSwitch() const { return innerSwitch_; }

  // `fromUser`: the user toggled the switch (the delegate may take it over); false for setOn.
  void switchValueChanged(bool fromUser);
  // A programmatic change: writes the bound default, never asks the delegate.
  void setOn(bool on);
  bool on() const;
  bool enabled() const;
  void setEnabled(bool enabled);
  std::string text() const;
  void setText(const std::string& text);

  void contentSizeCategoryDidChange() override;

 private:
  void build();

  bool isOFF_ = false;
  std::weak_ptr<SwitchCellDelegate> delegate_;
  std::string key_;
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UISwitch> innerSwitch_;
};
