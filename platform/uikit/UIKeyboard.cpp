/*
 * Keeps the keyboard's height and visibility in file-level state and posts will and did
 * notifications on each change of visibility. Each notification carries begin and end frames along
 * the main screen's bottom edge and a fixed 0.25 s duration.
 */
#include "platform/uikit/UIKeyboard.h"

#include <any>
#include <map>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIScreen.h"

namespace {
// The default height in points; resetForTesting restores it.
CGFloat gHeight = 216;
bool gVisible = false;

std::map<std::string, std::any> info(bool showing) {
  CGRect screen = UIScreen::mainScreen().bounds();
  // Example: a screen at origin 0 that is 480 points tall, with height 216, gives a shown y of 264
  // and a hidden y of 480, just below the screen.
  CGRect shown{{0, CGRectGetMaxY(screen) - gHeight}, {screen.size.width, gHeight}};
  CGRect hidden{{0, CGRectGetMaxY(screen)}, {screen.size.width, gHeight}};
  return {{UIKeyboardFrameBeginUserInfoKey, showing ? hidden : shown},
          {UIKeyboardFrameEndUserInfoKey, showing ? shown : hidden},
          {UIKeyboardAnimationDurationUserInfoKey, 0.25}};
}
}  // namespace

CGFloat UIKeyboard::height() { return gHeight; }
void UIKeyboard::setHeight(CGFloat height) { gHeight = height; }
bool UIKeyboard::isVisible() { return gVisible; }

void UIKeyboard::show() {
  // Repeated calls post nothing; the flag is set before posting, so observers already see
  // isVisible() as true.
  if (gVisible) return;
  gVisible = true;
  auto& center = NSNotificationCenter::defaultCenter();
  center.postNotificationName(UIKeyboardWillShowNotification, nullptr, info(true));
  center.postNotificationName(UIKeyboardDidShowNotification, nullptr, info(true));
}

void UIKeyboard::hide() {
  if (!gVisible) return;
  gVisible = false;
  auto& center = NSNotificationCenter::defaultCenter();
  center.postNotificationName(UIKeyboardWillHideNotification, nullptr, info(false));
  center.postNotificationName(UIKeyboardDidHideNotification, nullptr, info(false));
}

void UIKeyboard::resetForTesting() {
  gHeight = 216;
  gVisible = false;
}
