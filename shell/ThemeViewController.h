#pragma once
// FIXME: stand-in for the theme chooser until the settings screens land: a titled screen whose Done
// records that the chooser was answered. The real chooser replaces this file.
//
// Main thread only.
#include "platform/uikit/UIViewController.h"

class ThemeViewController : public UIViewController {
 public:
  void viewDidLoad() override;
  // Done: the chooser was answered once; it is not shown again.
  void doneAction();
};
