/*
 * Computes each row's shown values on demand. The image is looked up once by name. The detail text
 * maps the stored default to a choice's text through the shared choice lists, and the colour comes
 * from the shared theme table.
 */
#include "library/SettingItem.h"

#include "library/Settings.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIImage.h"

std::shared_ptr<UIImage> SettingItem::image() const {
  if (!image_ && !imageLookedUp_ && !imageName_.empty()) {
    // Set before the lookup, so a name that finds no image is not searched again on each redraw.
    imageLookedUp_ = true;
    image_ = UIImage::imageNamed(imageName_);
  }
  return image_;
}

std::string SettingItem::detail() const {
  if (!key_) return "";
  std::string stored = NSUserDefaults::standardUserDefaults().stringForKey(*key_).value_or("");
  if (isOnOff_) return NSLocalizedString(stored.empty() ? "Off" : "On");
  if (stored.empty()) return "";
  const auto& lists = Settings::shared().detailItemsDictionary();
  auto it = lists.find(*key_);
  if (it == lists.end()) return "";
  for (const auto& choice : it->second) {
    if (fixedIsEqualToString(choice->value(), stored)) return choice->text();
  }
  return "";
}

std::optional<UIColor> SettingItem::color() const {
  if (!isColor_ || !key_) return std::nullopt;
  std::string stored = NSUserDefaults::standardUserDefaults().stringForKey(*key_).value_or("");
  return Settings::shared().colorWithThemeKey(stored);
}
