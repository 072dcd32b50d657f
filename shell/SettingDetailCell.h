#pragma once
// A choice of an option list (also a speech language and a reminder repeat mode): its text and a
// check mark. A colour choice shows the colour itself as the row's background. Numbers of seconds
// show as a duration. The cell does not follow theme changes: lists rebuild their rows.
//
// Main thread only.
#include <memory>
#include <string>

#include "library/SettingDetailItem.h"
#include "shell/TableBaseCell.h"

class UIImageView;
class UILabel;

class SettingDetailCell : public TableBaseCell {
 public:
  explicit SettingDetailCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<SettingDetailCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  SettingDetailItem::Ptr item() const { return item_.lock(); }
  // Held weakly: the list's model keeps its choices.
  void setItem(const SettingDetailItem::Ptr& item);
  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  const std::shared_ptr<UIImageView>& innerImageView() const { return innerImageView_; }

  void contentSizeCategoryDidChange() override;
  // A colour choice keeps its colour when selected (a click picks it at once); the keyboard's
  // selection shows as a white ring inside the row.
  void setSelected(bool selected, bool animated) override;

  // The text a non-colour choice shows for `text`: a whole number of 1 or more as a duration in
  // seconds (60 and more as the text itself), else with a key the localized text in upper case, else the text as it is.
  static std::string displayText(const std::string& text, bool hasKey);

 private:
  void build();
  // Shows the ring while a colour choice is selected.
  void showSelectionFrame();

  std::weak_ptr<SettingDetailItem> item_;
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UIImageView> innerImageView_;
  std::shared_ptr<UIView> selectionFrame_;
};
