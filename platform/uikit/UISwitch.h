/*
 * Declares the switch control with a fixed 51 by 31 intrinsic size. Its on state and two tints are
 * plain fields, and either tint may be left unset as nullopt.
 */
#pragma once
// An on/off switch: a tap toggles it and sends ValueChanged; setOn sends nothing.
//
// Main thread only.
#include <optional>

#include "platform/uikit/UIControl.h"

class UISwitch : public UIControl {
 public:
  explicit UISwitch(CGRect frame = CGRectZero);
  static std::shared_ptr<UISwitch> create() { return std::make_shared<UISwitch>(); }

  bool isOn() const { return on_; }
  void setOn(bool on);
  // Same as setOn(on); animated is accepted but not used.
  void setOn(bool on, bool animated);
  const std::optional<UIColor>& onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<UIColor> c);
  const std::optional<UIColor>& thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<UIColor> c);

  CGSize intrinsicContentSize() const override { return {51, 31}; }
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;

 private:
  bool on_ = false;
  std::optional<UIColor> onTint_, thumbTint_;
};
