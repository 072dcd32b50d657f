#pragma once
#include "platform/foundation/NSLocale.h"

class LanguagesViewController;

// Told of every language the user picks in the speech language chooser.
class LanguagesViewControllerDelegate {
 public:
  virtual ~LanguagesViewControllerDelegate() = default;
  virtual void localeDidChange(LanguagesViewController& controller, const NSLocale& locale) = 0;
};
