/*
 * Runs a recognizer's actions, each with an optional weakly held target, whenever handle moves it
 * to a new state. handle records the state, location and touch count, then calls each live action
 * in the order it was added. Afterwards it returns a finished gesture to Possible, so the next
 * gesture starts fresh. setEnabled(false) cancels a gesture in progress through the same path.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/uikit/UIView.h"

UIGestureRecognizer::UIGestureRecognizer(Action action) { addTarget(std::weak_ptr<void>{}, std::move(action)); }

void UIGestureRecognizer::addTarget(std::weak_ptr<void> target, Action action) {
  if (!action) return;
  std::weak_ptr<void> empty;
  // An empty weak_ptr is owner-equivalent to a default one, so only a real target sets hasTarget.
  // A target that expires later still counts as having one, and its action is then skipped.
  bool hasTarget = target.owner_before(empty) || empty.owner_before(target);
  const void* identity = nullptr;
  // A target already expired when added leaves identity null, so removeTarget with a pointer never
  // matches it.
  if (auto t = target.lock()) identity = t.get();
  entries_.push_back(Entry{std::move(target), hasTarget, identity, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
  // A null target removes every entry.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return !target || e.identity == target; }),
                 entries_.end());
}

void UIGestureRecognizer::setEnabled(bool enabled) {
  enabled_ = enabled;
  // handle lets Cancelled through even while disabled, so the actions still hear that the gesture
  // ended.
  if (!enabled && (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed))
    handle(UIGestureRecognizerState::Cancelled, location_);
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  if (!view_) return location_;
  return view_->convertPointToView(location_, view);
}

void UIGestureRecognizer::handle(UIGestureRecognizerState state, CGPoint point) {
  if (!view_ || (!enabled_ && state != UIGestureRecognizerState::Cancelled)) return;
  auto self = shared_from_this();  // an action may remove the recognizer from its view
  state_ = state;
  location_ = point;
  touches_ = (state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled) ? 0 : 1;
  // The actions run from a copy, so an action may add or remove targets without upsetting this
  // loop.
  auto entries = entries_;
  for (auto& e : entries) {
    if (e.hasTarget && e.target.expired()) continue;
    e.action(*this);
  }
  // The reset happens only after the actions have run, so they see Ended, Cancelled or Failed
  // before the recognizer goes back to Possible.
  if (state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled ||
      state == UIGestureRecognizerState::Failed)
    state_ = UIGestureRecognizerState::Possible, touches_ = 0;
}
