#pragma once
// The one section header of the mix screen: the "Repeats" label and its switch, which reports
// every change to the delegate.
//
// Main thread only.
#include <memory>
#include <string>

#include "screens/MixTableViewHeaderCellDelegate.h"
#include "shell/TableBaseHeaderFooter.h"

class UILabel;
class UISwitch;

class MixTableViewHeaderCell : public TableBaseHeaderFooter {
 public:
  explicit MixTableViewHeaderCell(std::string reuseIdentifier) : TableBaseHeaderFooter(std::move(reuseIdentifier)) {}
  static std::shared_ptr<MixTableViewHeaderCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  std::shared_ptr<MixTableViewHeaderCellDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the mix screen.
  void setDelegate(std::weak_ptr<MixTableViewHeaderCellDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  const std::shared_ptr<UISwitch>& innerSwitch() const { return innerSwitch_; }

  void switchValueChanged();

 private:
  void build();
  std::weak_ptr<MixTableViewHeaderCellDelegate> delegate_;
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UISwitch> innerSwitch_;
};
