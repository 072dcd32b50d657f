#include "shell/ThemeViewController.h"

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIView.h"

void ThemeViewController::viewDidLoad() {
  setTitle(NSLocalizedString("Theme"));
  view()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}

void ThemeViewController::doneAction() {
  Settings::shared().setThemeDidPrompt(true);
  dismissViewControllerAnimated(true);
}
