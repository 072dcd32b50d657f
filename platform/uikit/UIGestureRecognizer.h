#pragma once
// Gesture recognizers attached to a view. Recognition is driven by calls that stand for touches
// (the test driver and the window host make them); each recognized step calls the actions in the
// order they were added, with the recognizer as argument.
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIView;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
// The discrete state of a tap is Ended (also called Recognized).
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
 public:
  using Action = std::function<void(UIGestureRecognizer& recognizer)>;

  UIGestureRecognizer() = default;
  explicit UIGestureRecognizer(Action action);
  virtual ~UIGestureRecognizer() = default;

  // `target` is held weakly: the action is skipped once the target is gone. An empty target
  // means the action is self-contained (a lambda that captured what it needs).
  void addTarget(std::weak_ptr<void> target, Action action);
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(UIGestureRecognizer&)) {
    std::weak_ptr<T> weak = target;
    addTarget(std::weak_ptr<void>(target), [weak, method](UIGestureRecognizer& r) {
      if (auto t = weak.lock()) ((*t).*method)(r);
    });
  }
  void removeTarget(const void* target);

  // The view it is attached to (the view owns the recognizer).
  UIView* view() const { return view_; }
  UIGestureRecognizerState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }

  // The last touch location in `view`'s coordinates (null: the window's).
  CGPoint locationInView(const UIView* view) const;
  CGPoint locationInView(const std::shared_ptr<UIView>& view) const { return locationInView(view.get()); }
  long numberOfTouches() const { return touches_; }

  // --- Driving recognition (window host, test driver) ---
  // Moves to `state` with the touch at `point` (in the attached view's coordinates) and calls the
  // actions. Disabled recognizers and recognizers without a view do nothing.
  void handle(UIGestureRecognizerState state, CGPoint point);

 protected:
  friend class UIView;
  void setView(UIView* view) { view_ = view; }
  CGPoint location_;
  long touches_ = 0;

 private:
  struct Entry {
    std::weak_ptr<void> target;
    bool hasTarget;
    const void* identity;
    Action action;
  };
  std::vector<Entry> entries_;
  UIView* view_ = nullptr;
  UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
};
