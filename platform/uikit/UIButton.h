#pragma once
// A push button with a title, an image and a background image per control state. A value not set
// for the current state falls back to the normal state's. A system button shows its title and
// template images in its tint colour (grey while disabled); a custom button shows them as given.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

enum UIButtonType {
  UIButtonTypeCustom = 0,
  UIButtonTypeSystem = 1,
  UIButtonTypeDetailDisclosure = 2,
  UIButtonTypeInfoLight = 3,
  UIButtonTypeInfoDark = 4,
  UIButtonTypeContactAdd = 5,
};

class UIButton : public UIControl {
 public:
  explicit UIButton(UIButtonType type = UIButtonTypeCustom, CGRect frame = CGRectZero);
  static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

  UIButtonType buttonType() const { return type_; }

  void setTitle(const std::optional<std::string>& title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(const std::optional<UIColor>& color, unsigned state);
  std::optional<UIColor> titleColorForState(unsigned state) const;
  void setImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> imageForState(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

  // The values for the current state.
  std::string currentTitle() const;
  UIColor currentTitleColor() const;
  std::shared_ptr<UIImage> currentImage() const;
  std::shared_ptr<UIImage> currentBackgroundImage() const;

  // Made on first use (a subclass made with std::make_shared gets them too).
  const std::shared_ptr<UILabel>& titleLabel() const;
  const std::shared_ptr<UIImageView>& imageView() const;

  UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(UIEdgeInsets i);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; }
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool s) { showsTouchWhenHighlighted_ = s; }

  // Image and title side by side plus the content insets; the background image's size when that
  // is larger.
  CGSize intrinsicContentSize() const override;
  CGSize sizeThatFits(CGSize size) const override;
  // Places the image and the title, centred together in the content rectangle.
  void layoutSubviews() override;
  void tintColorDidChange() override;

  // The rectangles layoutSubviews uses, in the button's bounds.
  CGRect contentRectForBounds(CGRect bounds) const;

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
    return std::nullopt;
  }
  void refresh();
  void ensureSubviews() const;
  CGSize titleSize() const;
  CGSize imageSize() const;

  UIButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, UIColor> titleColors_;
  std::map<unsigned, std::shared_ptr<UIImage>> images_;
  std::map<unsigned, std::shared_ptr<UIImage>> backgroundImages_;
  mutable std::shared_ptr<UILabel> titleLabel_;
  mutable std::shared_ptr<UIImageView> imageView_;
  UIEdgeInsets contentEdgeInsets_;
  UIEdgeInsets titleEdgeInsets_;
  UIEdgeInsets imageEdgeInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
  bool showsTouchWhenHighlighted_ = false;
};
