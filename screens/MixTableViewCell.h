#pragma once
// A row of the mix screen: the recording's name in the upper half, a volume icon below it, and
// the volume stepper (10 to 100 in steps of 10) at the right edge, level with the icon.
//
// Main thread only.
#include <memory>
#include <string>

#include "screens/MixTableViewCellDelegate.h"
#include "screens/SAStepperControl.h"
#include "shell/TableBaseCell.h"

class MixTableViewCell : public TableBaseCell {
 public:
  explicit MixTableViewCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<MixTableViewCell> initWithCellIdentifier(const std::string& identifier);

  std::shared_ptr<MixTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the mix screen.
  void setDelegate(std::weak_ptr<MixTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<SAStepperControl>& stepper() const { return stepper_; }

  void layoutSubviews() override;
  // The reference row shows the selection through its content (which is opaque otherwise).
  void setSelected(bool selected, bool animated) override;
  using TableBaseCell::setSelected;
  void stepperValueChange();

 private:
  void build();
  std::weak_ptr<MixTableViewCellDelegate> delegate_;
  std::shared_ptr<SAStepperControl> stepper_;
};
