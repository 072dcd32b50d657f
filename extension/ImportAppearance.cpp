/*
 * Builds one ImportAppearance on the first call, then installs it as the shared appearance.
 */
#include "extension/ImportAppearance.h"

void ImportAppearance::install() {
  static ImportAppearance* appearance = new ImportAppearance();
  UIAppearance::installShared(*appearance);
}
