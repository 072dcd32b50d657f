#pragma once
// A single action text in the theme's tint colour.
//
// Main thread only.
#include <memory>
#include <string>

#include "shell/TableBaseCell.h"

class UILabel;

class ActionCell : public TableBaseCell {
 public:
  explicit ActionCell(std::string reuseIdentifier) : TableBaseCell(std::move(reuseIdentifier)) {}
  static std::shared_ptr<ActionCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::shared_ptr<UILabel>& innerTextLabel() const { return innerTextLabel_; }
  std::string text() const;
  void setText(const std::string& text);
  bool isDestructive() const { return isDestructive_; }
  // Stored; destructive or not, the text keeps the theme's tint colour.
  void setIsDestructive(bool destructive);

  void contentSizeCategoryDidChange() override;

 private:
  void build();
  bool isDestructive_ = false;
  std::shared_ptr<UILabel> innerTextLabel_;
};
