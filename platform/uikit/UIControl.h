#pragma once
// A view that turns touches into control events and sends them to its targets.
//
// Targets are called in the order they were added (for every event of an action's mask). A
// target object is held weakly: its actions are skipped once it is gone. An action registered
// without a target object is a self-contained callback.
//
// Touches arrive through touchDown / touchMoved / touchUp / touchCancel (from the window host and
// the test driver); the control tracks them through the overridable begin/continue/end tracking
// calls, like a subclass of the platform control would.
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

enum UIControlEvents : unsigned {
  UIControlEventTouchDown = 1 << 0,
  UIControlEventTouchDownRepeat = 1 << 1,
  UIControlEventTouchDragInside = 1 << 2,
  UIControlEventTouchDragOutside = 1 << 3,
  UIControlEventTouchDragEnter = 1 << 4,
  UIControlEventTouchDragExit = 1 << 5,
  UIControlEventTouchUpInside = 1 << 6,
  UIControlEventTouchUpOutside = 1 << 7,
  UIControlEventTouchCancel = 1 << 8,
  UIControlEventValueChanged = 1 << 12,
  UIControlEventPrimaryActionTriggered = 1 << 13,
  UIControlEventEditingDidBegin = 1 << 16,
  UIControlEventEditingChanged = 1 << 17,
  UIControlEventEditingDidEnd = 1 << 18,
  UIControlEventEditingDidEndOnExit = 1 << 19,
  UIControlEventAllTouchEvents = 0x00000FFF,
  UIControlEventAllEditingEvents = 0x000F0000,
  UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : unsigned {
  UIControlStateNormal = 0,
  UIControlStateHighlighted = 1 << 0,
  UIControlStateDisabled = 1 << 1,
  UIControlStateSelected = 1 << 2,
  UIControlStateFocused = 1 << 3,
};

enum class UIControlContentHorizontalAlignment { Center, Left, Right, Fill, Leading, Trailing };
enum class UIControlContentVerticalAlignment { Center, Top, Bottom, Fill };

class UIControl : public UIView {
 public:
  using Action = std::function<void(UIControl& sender)>;

  using UIView::UIView;

  // --- Target–action ---
  void addTarget(std::weak_ptr<void> target, Action action, unsigned controlEvents);
  // `method` is called on the target with the sender: void T::method(UIControl&).
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(UIControl&), unsigned controlEvents) {
    std::weak_ptr<T> weak = target;
    addTarget(std::weak_ptr<void>(target), [weak, method](UIControl& sender) {
      if (auto t = weak.lock()) ((*t).*method)(sender);
    }, controlEvents);
  }
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned controlEvents) {
    std::weak_ptr<T> weak = target;
    addTarget(std::weak_ptr<void>(target), [weak, method](UIControl&) {
      if (auto t = weak.lock()) ((*t).*method)();
    }, controlEvents);
  }
  // Removes the events from the actions of `target` (null: of every action).
  void removeTarget(const void* target, unsigned controlEvents = UIControlEventAllEvents);
  // The control events some action listens for.
  unsigned allControlEvents() const;
  size_t numberOfActions(unsigned controlEvents) const;
  // Calls, in registration order, every live action registered for any of the events.
  virtual void sendActionsForControlEvents(unsigned controlEvents);

  // --- State ---
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a);
  UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(UIControlContentVerticalAlignment a);

  // --- Tracking (override points) ---
  virtual bool beginTrackingWithTouch(const UITouch& touch, UIEvent* event);
  virtual bool continueTrackingWithTouch(const UITouch& touch, UIEvent* event);
  virtual void endTrackingWithTouch(const UITouch* touch, UIEvent* event);
  virtual void cancelTrackingWithEvent(UIEvent* event);

  // --- Touches (window host, test driver); points in this control's coordinates ---
  // Ignored while disabled, hidden or not interaction-enabled.
  void touchDown(CGPoint point);
  void touchMoved(CGPoint point);
  void touchUp(CGPoint point);
  void touchCancel();
  // Touch down and up at the centre of the bounds.
  void tap();

 protected:
  // Called after enabled, selected or highlighted changed, for subclasses that restyle.
  virtual void stateDidChange() {}
  // How far outside the bounds a moving touch still counts as inside.
  static constexpr CGFloat kTouchSlop = 70;

 private:
  struct Entry {
    std::weak_ptr<void> target;
    bool hasTarget;
    const void* identity;
    Action action;
    unsigned events;
  };
  bool touchIsInside(CGPoint p) const;
  std::vector<Entry> entries_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchActive_ = false;
  bool touchInside_ = false;
  CGPoint lastTouch_;
  UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignment::Center;
  UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignment::Center;
};
