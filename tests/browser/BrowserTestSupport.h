#pragma once
// Shared pieces of the browser tests: a pinned locale and time zone, local times read as a user
// would write them, and the interface images.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "browser/MonthGridRowCell.h"
#include "browser/MonthGridView.h"
#include "library/Settings.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIScreen.h"

namespace browsertest {

inline void pin(const std::string& locale, const std::string& zone) {
  NSLocale::setCurrentForTesting(locale);
  NSTimeZone::setDefaultForTesting(zone);
}

inline void resetSettings() {
  NSUserDefaults::standardUserDefaults().resetForTesting();
  Settings::resetForTesting();
  UIScreen::mainScreen().resetForTesting();
  InterfaceImages::install();
}

// "2026-03-29 03:30" in the current time zone.
inline NSDate localDate(const std::string& text) {
  NSDateFormatter formatter;
  formatter.setLocale(NSLocale("en_US_POSIX"));
  formatter.setTimeZone(NSTimeZone::defaultTimeZone());
  formatter.setDateFormat(text.size() > 10 ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd");
  auto date = formatter.dateFromString(text);
  EXPECT_TRUE(date.has_value()) << text;
  return date.value_or(NSDate());
}

// The date written back as "yyyy-MM-dd HH:mm" in the current time zone.
inline std::string localText(NSDate date) {
  NSDateFormatter formatter;
  formatter.setLocale(NSLocale("en_US_POSIX"));
  formatter.setTimeZone(NSTimeZone::defaultTimeZone());
  formatter.setDateFormat("yyyy-MM-dd HH:mm");
  return formatter.stringFromDate(date);
}

inline void switchTheme(const std::string& key) {
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(key), "Theme");
  NSNotificationCenter::defaultCenter().postNotificationName(SettingsThemeDidChange);
}

// The shown week row of a date, or null.
inline std::shared_ptr<MonthGridRowCell> rowAt(MonthGridView& grid, NSDate date) {
  return std::dynamic_pointer_cast<MonthGridRowCell>(grid.cellForRowAtDate(date));
}

}  // namespace browsertest
