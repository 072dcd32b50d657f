#pragma once
// A row of the settings list: icon, title and the current value (or a colour swatch for the theme
// row). Its icon tint and value colour follow the theme.
//
// Main thread only.
#include <memory>
#include <string>

#include "library/SettingItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "shell/TableBaseCell.h"

class UIImageView;
class UILabel;

class SettingCell : public TableBaseCell {
 public:
  explicit SettingCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<SettingCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  SettingItem::Ptr item() const { return item_.lock(); }
  // Held weakly: the settings model keeps its rows.
  void setItem(const SettingItem::Ptr& item);
  const std::shared_ptr<UIImageView>& innerImageView() const { return innerImageView_; }
  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  const std::shared_ptr<UILabel>& innerDetailTextLabel() const { return innerDetailTextLabel_; }

  void contentSizeCategoryDidChange() override;
  void themeDidChange();

 private:
  void build();

  std::weak_ptr<SettingItem> item_;
  std::shared_ptr<UIImageView> innerImageView_;
  std::shared_ptr<UILabel> innerTextLabel_;
  std::shared_ptr<UILabel> innerDetailTextLabel_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
