/*
 * Keeps one lazily created main screen; resetForTesting restores its defaults.
 */
#include "platform/uikit/UIScreen.h"

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}

void UIScreen::resetForTesting() { *this = UIScreen(); }
