/*
 * Decides whether a choice shows checked by comparing the default stored under its key canonically
 * with its value, and gives a colour choice its theme's bar colour.
 */
#include "library/SettingDetailItem.h"

#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSUserDefaults.h"

bool SettingDetailItem::checked() const {
  if (!key_) return checked_;
  std::optional<std::string> stored = NSUserDefaults::standardUserDefaults().stringForKey(*key_);
  return stored && fixedIsEqualToString(*stored, value_);
}

std::optional<UIColor> SettingDetailItem::color() const {
  if (!isColor_ || value_.empty()) return std::nullopt;
  return Settings::shared().colorWithThemeKey(value_);
}
