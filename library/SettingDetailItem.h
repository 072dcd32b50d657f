#pragma once
// One choice of a settings row's list. With a key it is checked when the user defaults hold its value
// under that key; without a key (reminder repeat modes, speech languages) it keeps its own checked flag.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"

class SettingDetailItem {
 public:
  using Ptr = std::shared_ptr<SettingDetailItem>;
  static Ptr create() { return std::make_shared<SettingDetailItem>(); }

  bool isRecommend() const { return isRecommend_; }
  void setIsRecommend(bool v) { isRecommend_ = v; }
  bool isColor() const { return isColor_; }
  void setIsColor(bool v) { isColor_ = v; }
  const std::optional<std::string>& key() const { return key_; }
  void setKey(std::optional<std::string> v) { key_ = std::move(v); }
  const std::string& text() const { return text_; }
  void setText(std::string v) { text_ = std::move(v); }
  const std::string& value() const { return value_; }
  void setValue(std::string v) { value_ = std::move(v); }

  bool checked() const;
  void setChecked(bool v) { checked_ = v; }
  // The theme's bar colour for a colour choice; nothing otherwise.
  std::optional<UIColor> color() const;

 private:
  bool isRecommend_ = false;
  bool isColor_ = false;
  bool checked_ = false;
  std::optional<std::string> key_;
  std::string text_;
  std::string value_;
};
