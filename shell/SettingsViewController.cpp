#include "shell/SettingsViewController.h"

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIView.h"

void SettingsViewController::viewDidLoad() {
  setTitle(NSLocalizedString("Settings"));
  view()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}
