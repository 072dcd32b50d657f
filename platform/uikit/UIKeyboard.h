#pragma once
// The on-screen keyboard as the application sees it: the notifications around its showing and
// hiding, with the keys of their user info. A text field that becomes first responder shows it;
// resigning hides it. Its height is settable (the window host or a test decides).
//
// User info: UIKeyboardFrameEndUserInfoKey → CGRect in screen coordinates,
// UIKeyboardAnimationDurationUserInfoKey → double seconds.
#include <string>

#include "platform/uikit/CGGeometry.h"

inline const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline const std::string UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline const std::string UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline const std::string UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline const std::string UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

class UIKeyboard {
 public:
  static CGFloat height();
  static void setHeight(CGFloat height);
  static bool isVisible();
  // Posts will-show then did-show (nothing when already shown); the frame is the bottom of the
  // main screen.
  static void show();
  static void hide();
  static void resetForTesting();
};
