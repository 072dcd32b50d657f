/*
 * Moves the single process-wide first responder between responders, and passes action queries and
 * unused keys up the chain of next responders.
 */
#include "platform/uikit/UIResponder.h"

UIResponder::~UIResponder() {
  // Destruction clears the pointer without calling firstResponderChanged.
  if (current_ == this) current_ = nullptr;
}

bool UIResponder::becomeFirstResponder() {
  if (current_ == this) return true;
  if (!canBecomeFirstResponder()) return false;
  // If the current responder refuses to resign, nothing changes.
  if (current_ && !current_->resignFirstResponder()) return false;
  current_ = this;
  firstResponderChanged(true);
  return true;
}

bool UIResponder::resignFirstResponder() {
  if (current_ != this) return true;
  if (!canResignFirstResponder()) return false;
  current_ = nullptr;
  firstResponderChanged(false);
  return true;
}

bool UIResponder::canPerformAction(const std::string& action) const {
  const UIResponder* next = nextResponder();
  return next && next->canPerformAction(action);
}

bool UIResponder::handleKeyInput(UIKeyInput key) {
  UIResponder* next = nextResponder();
  return next && next->handleKeyInput(key);
}
