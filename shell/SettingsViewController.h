#pragma once
// FIXME: stand-in for the settings list until the settings screens land; an empty titled table.
// The real list replaces this file.
//
// Main thread only.
#include "platform/uikit/UIViewController.h"

class SettingsViewController : public UIViewController {
 public:
  void viewDidLoad() override;
};
