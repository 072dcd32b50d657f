#pragma once
// The base of everything that can take part in event handling: views, and the controllers that own
// them. One responder in the process is the first responder (the text field being edited); it is a
// non-owning pointer cleared when that responder resigns or is destroyed.
//
// Main thread only.
#include <string>

// The keys a screen can answer through the responder chain when no text field takes them.
// Find is the desktop's Ctrl+F; Space and Delete reach a screen only while no text field is edited.
enum class UIKeyInput { UpArrow, DownArrow, LeftArrow, RightArrow, Return, Escape, Backspace, Find, Space, Delete };

class UIResponder {
 public:
  UIResponder() = default;
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;
  virtual ~UIResponder();

  // The next object up the chain: a view's controller when the view is a controller's root view,
  // else its superview; a controller's parent or presenting controller. Null at the top.
  virtual UIResponder* nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Makes this the first responder (resigning the current one first); false when it cannot be,
  // or when the current one refuses to resign.
  virtual bool becomeFirstResponder();
  // Gives up first-responder status; true also when it was not the first responder.
  virtual bool resignFirstResponder();
  bool isFirstResponder() const { return current_ == this; }

  static UIResponder* currentFirstResponder() { return current_; }

  // Whether this responder, or one further up the chain, performs the edit-menu action named
  // `action` ("copy:", "paste:", ...). The default asks the next responder; false at the top.
  virtual bool canPerformAction(const std::string& action) const;
  // A key the window's key handling did not use, offered along the chain from the topmost screen;
  // true when it was used. The default hands it to the next responder.
  virtual bool handleKeyInput(UIKeyInput key);

 protected:
  // Called after this responder gained or lost first-responder status.
  virtual void firstResponderChanged(bool /*isFirst*/) {}

 private:
  static inline UIResponder* current_ = nullptr;
};
