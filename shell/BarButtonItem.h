#pragma once
// The bar item of the recording and playback panels: a TooltipButton as custom view (an image item
// or a title item), a selected state that decides its colours, a tiny tip text over the button and
// a tooltip in the edit menu. The action fires on touch down. Colours follow the theme.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "shell/TooltipButton.h"

class UILabel;

class BarButtonItem : public UIBarButtonItem, public TooltipButtonDelegate {
 public:
  // The style is not used; the item is always drawn by its button.
  static std::shared_ptr<BarButtonItem> initWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style,
                                                      Action action);
  static std::shared_ptr<BarButtonItem> initWithTitle(const std::string& title, UIBarButtonItemStyle style,
                                                      Action action);

  bool selected() const { return selected_; }
  void setSelected(bool selected);
  const std::string& tip() const { return tip_; }
  void setTip(const std::string& tip);
  const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }
  const std::shared_ptr<TooltipButton>& button() const { return button_; }

  const std::string& tooltip() const { return button_->tooltip(); }
  void setTooltip(const std::string& tooltip) { button_->setTooltip(tooltip); }
  void setTooltipVisable(bool visible, bool animated) { button_->setTooltipVisable(visible, animated); }

  // The button's title for the normal state.
  const std::string& title() const override;
  void setTitle(const std::string& title) override;

  void themeDidChange();
  void updateTipLabelTextColor();
  void tintColorDidChange(TooltipButton& button, const UIColor& tintColor) override;

  // How many times the colours were applied (each theme change, selection change, queued re-apply).
  int themeApplications() const { return themeApplications_; }

 private:
  void commonInit(std::shared_ptr<TooltipButton> button, Action action);
  UIColor expectedButtonTint() const;

  bool selected_ = false;
  std::string tip_;
  std::shared_ptr<UILabel> tipLabel_;
  std::shared_ptr<TooltipButton> button_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  bool reapplyQueued_ = false;
  int themeApplications_ = 0;
  mutable std::string titleText_;
};
