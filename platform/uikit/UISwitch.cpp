/*
 * Holds the switch state and its optional tints, redrawing on each change; a released touch
 * toggles it.
 */
#include "platform/uikit/UISwitch.h"

// The frame's size is ignored in favor of 51 by 31.
UISwitch::UISwitch(CGRect frame) : UIControl({frame.origin, {51, 31}}) { setOpaque(false); }

void UISwitch::setOn(bool on) {
  on_ = on;
  setNeedsDisplay();
}
// The animated flag has no effect.
void UISwitch::setOn(bool on, bool) { setOn(on); }
void UISwitch::setOnTintColor(std::optional<UIColor> c) {
  onTint_ = std::move(c);
  setNeedsDisplay();
}
void UISwitch::setThumbTintColor(std::optional<UIColor> c) {
  thumbTint_ = std::move(c);
  setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch(const UITouch* touch, UIEvent*) {
  // A touch released over the switch toggles it (before the touch-up events go out).
  if (!touch || !CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), touch->locationInView(this)))
    return;
  setOn(!on_);
  sendActionsForControlEvents(UIControlEventValueChanged);
}
