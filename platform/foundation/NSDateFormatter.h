#pragma once
// Dates to text and back with ICU, in one of three ways:
//  - date and time styles (none/short/medium/long/full) in the formatter's locale, optionally with
//    relative formatting: a day that has its own word in the locale ("Today", "Yesterday",
//    "Tomorrow", German "Vorgestern" ...) is written as that word (capitalised, as a stand-alone
//    text), with the time style added after the locale's date-time separator. "Today" is taken from
//    NSDate::date() in the formatter's time zone, so a test that pins "now" pins the word too;
//  - a fixed ICU pattern ("EEEE", "d", "cccccc", "HH:mm");
//  - a template ("yyyyMMMdd", "MMMM d") turned into the locale's best pattern when it is set;
//    the pattern is then kept even if the current locale changes.
// Whichever of setDateFormat and the style setters ran last decides. Locale and time zone are the
// current ones at construction. All methods may be called from several threads at once.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"

enum class NSDateFormatterStyle { None, Short, Medium, Long, Full };

class NSDateFormatter {
 public:
  NSDateFormatter();
  ~NSDateFormatter();
  NSDateFormatter(NSDateFormatter&&) noexcept;
  NSDateFormatter& operator=(NSDateFormatter&&) noexcept;
  NSDateFormatter(const NSDateFormatter&) = delete;
  NSDateFormatter& operator=(const NSDateFormatter&) = delete;

  // The locale's best pattern for the template's fields ("yyyyMMMdd" -> "MMM dd, yyyy" in en_US,
  // "dd. MMM yyyy" in de_DE); the template itself when ICU cannot build one (logged).
  static std::string dateFormatFromTemplate(const std::string& templateText, const NSLocale& locale);
  // One-off formatting in the current locale and time zone.
  static std::string localizedStringFromDate(NSDate date, NSDateFormatterStyle dateStyle,
                                             NSDateFormatterStyle timeStyle);

  NSLocale locale() const;
  void setLocale(const NSLocale& locale);
  NSTimeZone timeZone() const;
  void setTimeZone(const NSTimeZone& zone);
  // Takes the calendar's kind and time zone.
  void setCalendar(const NSCalendar& calendar);

  void setDateStyle(NSDateFormatterStyle style);
  void setTimeStyle(NSDateFormatterStyle style);
  void setDoesRelativeDateFormatting(bool relative);
  void setDateFormat(const std::string& pattern);
  void setLocalizedDateFormatFromTemplate(const std::string& templateText);
  // The pattern in use: the one set, or the one the styles give in this locale.
  std::string dateFormat() const;

  // "" when neither a pattern nor a style is set, or when ICU fails (logged).
  std::string stringFromDate(NSDate date) const;
  // Strict parse of the whole text with the pattern in use; null when it does not match.
  std::optional<NSDate> dateFromString(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
