/*
 * Keeps a list of target/action entries, each with a mask of control events, and turns touch calls
 * into highlight changes, tracking hooks and control events. A touch sequence starts with
 * touchDown, which sets touchActive_; touchMoved, touchUp and touchCancel do nothing without it.
 * sendActionsForControlEvents runs every matching entry on a copy of the list. tap synthesises a
 * down and an up at the centre of the bounds.
 */
#include "platform/uikit/UIControl.h"

#include <algorithm>

void UIControl::addTarget(std::weak_ptr<void> target, Action action, unsigned controlEvents) {
  // A null action or an empty event mask adds nothing.
  if (!action || controlEvents == 0) return;
  std::weak_ptr<void> empty;
  // Two owner_before tests both false means the weak pointer shares ownership with an empty one,
  // i.e. no target was given. A target that is already expired still counts as a target.
  bool hasTarget = target.owner_before(empty) || empty.owner_before(target);
  const void* identity = nullptr;
  // The identity is recorded only if the target is alive now; removeTarget matches on it.
  if (auto t = target.lock()) identity = t.get();
  // Entries are appended without a duplicate check, so adding the same action twice makes it fire
  // twice.
  entries_.push_back(Entry{std::move(target), hasTarget, identity, std::move(action), controlEvents});
}

void UIControl::removeTarget(const void* target, unsigned controlEvents) {
  for (auto& e : entries_)
    if (!target || e.identity == target) e.events &= ~controlEvents;
  // Entries left with no events are dropped.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
                 entries_.end());
}

unsigned UIControl::allControlEvents() const {
  unsigned all = 0;
  for (auto& e : entries_) all |= e.events;
  return all;
}

size_t UIControl::numberOfActions(unsigned controlEvents) const {
  // Counts entries sharing any bit with the mask, not entries matching it exactly.
  return std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return (e.events & controlEvents) != 0; });
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents) {
  // The control stays alive while its actions run (an action may remove it from the screen), and
  // the list is copied so that an action may add or remove targets.
  auto self = shared_from_this();
  auto entries = entries_;
  for (auto& e : entries) {
    if (!(e.events & controlEvents)) continue;
    // Entries added without a target always run; those with a target are skipped once it is gone.
    if (e.hasTarget && e.target.expired()) continue;
    e.action(*this);
  }
}

void UIControl::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Losing the enabled state also drops the highlight, and one stateDidChange covers both changes.
  if (!enabled) highlighted_ = false;
  stateDidChange();
  setNeedsDisplay();
}

void UIControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  setNeedsDisplay();
}

void UIControl::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  setNeedsDisplay();
}

// Flags combine, e.g. a highlighted, selected control reports Highlighted|Selected.
unsigned UIControl::state() const {
  unsigned s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return s;
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

bool UIControl::beginTrackingWithTouch(const UITouch&, UIEvent*) { return true; }
bool UIControl::continueTrackingWithTouch(const UITouch&, UIEvent*) { return true; }
void UIControl::endTrackingWithTouch(const UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

bool UIControl::touchIsInside(CGPoint p) const {
  // The hit area grows by kTouchSlop on every side, so a finger drifting slightly outside still
  // counts as inside.
  return CGRectContainsPoint(CGRectInset(bounds(), -kTouchSlop, -kTouchSlop), p);
}

void UIControl::touchDown(CGPoint point) {
  // A refused touch leaves touchActive_ false, so the following move and up calls are ignored.
  if (!enabled_ || isHidden() || !isUserInteractionEnabled()) return;
  auto self = shared_from_this();
  touchActive_ = true;
  touchInside_ = true;
  lastTouch_ = point;
  setHighlighted(true);
  UITouch touch(this, point, point, UITouchPhase::Began);
  UIEvent event;
  // The hook's answer decides whether continueTrackingWithTouch is called for later moves.
  tracking_ = beginTrackingWithTouch(touch, &event);
  sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchMoved(CGPoint point) {
  if (!touchActive_) return;
  auto self = shared_from_this();
  bool wasInside = touchInside_;
  touchInside_ = touchIsInside(point);
  UITouch touch(this, point, lastTouch_, UITouchPhase::Moved);
  lastTouch_ = point;
  setHighlighted(touchInside_);
  UIEvent event;
  // Once the subclass stops tracking, it gets no more move calls for this touch, but the drag
  // events are still sent.
  if (tracking_) tracking_ = continueTrackingWithTouch(touch, &event);
  unsigned events = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
  // Enter and exit fire only on the move that crosses the slop boundary.
  if (wasInside != touchInside_) events |= touchInside_ ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
  sendActionsForControlEvents(events);
}

void UIControl::touchUp(CGPoint point) {
  if (!touchActive_) return;
  auto self = shared_from_this();
  // Cleared before any action runs, so an action that ends the touch again finds it inactive.
  touchActive_ = false;
  touchInside_ = touchIsInside(point);
  UITouch touch(this, point, lastTouch_, UITouchPhase::Ended);
  setHighlighted(false);
  UIEvent event;
  if (tracking_) {
    tracking_ = false;
    endTrackingWithTouch(&touch, &event);
  }
  // Lifting inside sends both TouchUpInside and PrimaryActionTriggered in one call, so an entry
  // listening to both runs once.
  sendActionsForControlEvents(touchInside_ ? UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered
                                           : UIControlEventTouchUpOutside);
  touchInside_ = false;
}

void UIControl::touchCancel() {
  if (!touchActive_) return;
  auto self = shared_from_this();
  touchActive_ = false;
  touchInside_ = false;
  setHighlighted(false);
  UIEvent event;
  if (tracking_) {
    tracking_ = false;
    cancelTrackingWithEvent(&event);
  }
  sendActionsForControlEvents(UIControlEventTouchCancel);
}

void UIControl::tap() {
  CGPoint c{CGRectGetMidX(bounds()), CGRectGetMidY(bounds())};
  touchDown(c);
  // Both calls use the centre, so an enabled, visible control sends TouchUpInside; a disabled one
  // sends nothing, since touchDown returns early.
  touchUp(c);
}
