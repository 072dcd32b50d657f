#pragma once
// One row of the settings screen. Rows keep no copy of their value: they read the user defaults
// whenever they are asked, so a change written anywhere shows at the next redraw.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIColor.h"

class UIImage;

class SettingItem {
 public:
  using Ptr = std::shared_ptr<SettingItem>;
  static Ptr create() { return std::make_shared<SettingItem>(); }

  // What a tap on a row without a choice list does.
  enum Action : long { ActionPasscode = 0, ActionImport = 1, ActionWiFi = 2, ActionRate = 3, ActionTellFriend = 4, ActionMore = 5 };

  bool isOnOff() const { return isOnOff_; }
  void setIsOnOff(bool v) { isOnOff_ = v; }
  bool isColor() const { return isColor_; }
  void setIsColor(bool v) { isColor_ = v; }
  const std::optional<std::string>& key() const { return key_; }
  void setKey(std::optional<std::string> v) { key_ = std::move(v); }
  const std::string& text() const { return text_; }
  void setText(std::string v) { text_ = std::move(v); }
  long action() const { return action_; }
  void setAction(long v) { action_ = v; }
  const std::string& imageName() const { return imageName_; }
  void setImageName(std::string v) { imageName_ = std::move(v); }
  // The image set, else the interface image named imageName(), looked up when a row first shows
  // it (the settings are read at start-up, long before their screen is opened, and maybe before
  // the interface images can be drawn).
  std::shared_ptr<UIImage> image() const;
  void setImage(std::shared_ptr<UIImage> v) { image_ = std::move(v); }
  std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<UIImage> v) { highlightedImage_ = std::move(v); }

  // The value shown: "On"/"Off" for a switch, the text of the matching choice for a list row, ""
  // for an action row or when nothing matches.
  std::string detail() const;
  // The theme's bar colour for the theme row; nothing otherwise.
  std::optional<UIColor> color() const;

 private:
  bool isOnOff_ = false;
  bool isColor_ = false;
  std::optional<std::string> key_;
  std::string text_;
  long action_ = ActionPasscode;
  std::string imageName_;
  mutable std::shared_ptr<UIImage> image_;  // main thread
  mutable bool imageLookedUp_ = false;
  std::shared_ptr<UIImage> highlightedImage_;
};
