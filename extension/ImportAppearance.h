#pragma once
// The import plug-in's theme: the application's UIAppearance with fixed bar and tint colours, as
// the plug-in has no settings store to read a theme from. Colours derived from them follow.
//
// Main thread only.
#include "library/UIAppearance.h"

class ImportAppearance : public UIAppearance {
 public:
  // Makes the fixed-colour appearance the shared one, for the rest of the process.
  static void install();

 protected:
  UIColor themedBarColor() const override { return UIColor(32 / 255.0, 31 / 255.0, 36 / 255.0, 1); }
  UIColor themedTintColor() const override { return UIColor(255 / 255.0, 59 / 255.0, 48 / 255.0, 1); }
};
