/*
 * Implements the formatter over a lazily built ICU DateFormat held in Impl together with its
 * settings, all guarded by Impl's own mutex. Setters change settings under that mutex, and all but
 * setDoesRelativeDateFormatting drop the cached ICU objects, so the next format, parse or
 * dateFormat call rebuilds them from the current locale, calendar keyword, time zone and pattern
 * or styles. Relative formatting asks NSCalendar for the day offset from today and an ICU relative
 * formatter for the word. It then joins the word to a separately built time format with the
 * locale's date-time glue. Pattern generators are shared across formatters in a per-locale map
 * behind a second, process-wide mutex, always taken after the Impl mutex.
 */
#include "platform/foundation/NSDateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <mutex>

#include "platform/foundation/IcuSupport.h"

namespace {

using icusupport::failed;
using icusupport::toUnicode;
using icusupport::toUtf8;

// Maps one to one; the trailing return only covers values outside the enum.
icu::DateFormat::EStyle icuStyle(NSDateFormatterStyle style) {
  switch (style) {
    case NSDateFormatterStyle::None: return icu::DateFormat::kNone;
    case NSDateFormatterStyle::Short: return icu::DateFormat::kShort;
    case NSDateFormatterStyle::Medium: return icu::DateFormat::kMedium;
    case NSDateFormatterStyle::Long: return icu::DateFormat::kLong;
    case NSDateFormatterStyle::Full: return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// Builds the ICU locale for the identifier and adds the calendar keyword, so ICU formats in that
// calendar, e.g. en_US with "gregorian" becomes en_US@calendar=gregorian.
icu::Locale withCalendar(const NSLocale& locale, const std::string& calendar) {
  icu::Locale l = icusupport::localeFor(locale.localeIdentifier());
  UErrorCode status = U_ZERO_ERROR;
  l.setKeywordValue("calendar", calendar.c_str(), status);
  // A keyword failure is only reported through failed; the locale is returned either way.
  failed(status, "calendar keyword");
  return l;
}

// Pattern generators are slow to build; one per locale for the process, used under the lock
// because getBestPattern is not const.
std::mutex generatorMutex;
std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;

// Must be called with generatorMutex held. operator[] inserts an empty slot for a new locale
// identifier, which is then filled on first request.
icu::DateTimePatternGenerator* generatorLocked(const NSLocale& locale) {
  auto& slot = generators[locale.localeIdentifier()];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::DateTimePatternGenerator::createInstance(icusupport::localeFor(locale.localeIdentifier()), status));
    // A failed build leaves the slot empty, so null is returned and the next call for this locale
    // tries again.
    if (failed(status, "date pattern generator for " + locale.localeIdentifier())) slot.reset();
  }
  return slot.get();
}

}  // namespace

// Settings plus cached ICU objects; after construction every member is touched only with mutex
// held.
struct NSDateFormatter::Impl {
  // The defaults are read once at construction, so later changes to the current locale or default
  // zone do not reach this formatter.
  NSLocale locale = NSLocale::currentLocale();
  NSTimeZone timeZone = NSTimeZone::defaultTimeZone();
  std::string calendar = NSCalendarIdentifierGregorian;
  NSDateFormatterStyle dateStyle = NSDateFormatterStyle::None;
  NSDateFormatterStyle timeStyle = NSDateFormatterStyle::None;
  bool relative = false;
  std::optional<std::string> pattern;

  std::mutex mutex;
  std::unique_ptr<icu::DateFormat> format;  // built on first use, dropped by every setter
  std::unique_ptr<icu::RelativeDateTimeFormatter> relativeWords;

  // Called by each setter that changes locale, zone, calendar, styles or pattern, so the next use
  // rebuilds with the new settings.
  void invalidate() {
    format.reset();
    relativeWords.reset();
  }

  // Without a pattern or any style there is nothing to format with, and formatLocked returns null.
  bool hasFormat() const {
    return pattern || dateStyle != NSDateFormatterStyle::None || timeStyle != NSDateFormatterStyle::None;
  }

  icu::DateFormat* formatLocked() {
    // Returns the cached format, or null when nothing is set. A build that failed leaves format
    // empty, so it is attempted again on the next call.
    if (format || !hasFormat()) return format.get();
    const icu::Locale l = withCalendar(locale, calendar);
    UErrorCode status = U_ZERO_ERROR;
    if (pattern) {
      format = std::make_unique<icu::SimpleDateFormat>(toUnicode(*pattern), l, status);
    } else {
      // createDateTimeInstance reports failure by returning null rather than through a status, so
      // a null result is turned into an error status for the shared check below.
      format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), l));
      if (!format) status = U_INTERNAL_PROGRAM_ERROR;
    }
    if (failed(status, "date formatter for " + locale.localeIdentifier())) {
      format.reset();
      return nullptr;
    }
    // The zone is attached after creation, looked up by name; adoptTimeZone takes ownership of the
    // new ICU zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(timeZone.name())));
    return format.get();
  }

  // The locale's word for the day of `date` relative to today, or "" when it has none.
  std::string relativeWordLocked(NSDate date) {
    // A throwaway calendar with the formatter's kind, locale and zone, so "today" is judged in the
    // zone the text is written in.
    NSCalendar cal(calendar);
    cal.setLocale(locale);
    cal.setTimeZone(timeZone);
    // Both ends are cut to the start of their day, so calendar days are counted, not 24-hour
    // spans: now 00:30 Tuesday and date 23:50 Monday give days = -1.
    const NSInteger days =
        cal.components(NSCalendarUnitDay, cal.startOfDayForDate(NSDate::date()), cal.startOfDayForDate(date)).day;
    // Indexed by days + 2: -2 maps to LAST_2, 0 to THIS, +2 to NEXT_2.
    static constexpr UDateDirection kDirections[] = {UDAT_DIRECTION_LAST_2, UDAT_DIRECTION_LAST,
                                                     UDAT_DIRECTION_THIS, UDAT_DIRECTION_NEXT,
                                                     UDAT_DIRECTION_NEXT_2};
    // Offsets outside -2..2 get no word, which also keeps days + 2 inside kDirections.
    if (days < -2 || days > 2) return "";
    if (!relativeWords) {
      UErrorCode status = U_ZERO_ERROR;
      // Built once per formatter and reused until a setter drops it; long style with
      // sentence-start capitalisation.
      relativeWords = std::make_unique<icu::RelativeDateTimeFormatter>(
          icusupport::localeFor(locale.localeIdentifier()), nullptr, UDAT_STYLE_LONG,
          UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
      if (failed(status, "relative date words for " + locale.localeIdentifier())) {
        relativeWords.reset();
        return "";
      }
    }
    icu::UnicodeString word;
    UErrorCode status = U_ZERO_ERROR;
    relativeWords->format(kDirections[days + 2], UDAT_ABSOLUTE_DAY, word, status);
    // Any formatting error yields "", which makes stringFromDate fall back to the plain date.
    if (failed(status, "relative date word")) return "";
    return toUtf8(word);
  }
};

NSDateFormatter::NSDateFormatter() : impl_(std::make_unique<Impl>()) {}
NSDateFormatter::~NSDateFormatter() = default;
NSDateFormatter::NSDateFormatter(NSDateFormatter&&) noexcept = default;
NSDateFormatter& NSDateFormatter::operator=(NSDateFormatter&&) noexcept = default;

// Holds generatorMutex for the whole lookup, since getBestPattern is not const. Returns the
// template text unchanged on any failure.
std::string NSDateFormatter::dateFormatFromTemplate(const std::string& templateText, const NSLocale& locale) {
  std::lock_guard lock(generatorMutex);
  icu::DateTimePatternGenerator* generator = generatorLocked(locale);
  if (!generator) return templateText;
  UErrorCode status = U_ZERO_ERROR;
  // Keep the field widths asked for ("ss" stays two digits, "dd" stays padded).
  const icu::UnicodeString best =
      generator->getBestPattern(toUnicode(templateText), UDATPG_MATCH_ALL_FIELDS_LENGTH, status);
  if (failed(status, "date template " + templateText)) return templateText;
  return toUtf8(best);
}

std::string NSDateFormatter::localizedStringFromDate(NSDate date, NSDateFormatterStyle dateStyle,
                                                     NSDateFormatterStyle timeStyle) {
  // A fresh formatter picks up the current locale and default time zone from Impl's defaults.
  NSDateFormatter formatter;
  formatter.setDateStyle(dateStyle);
  formatter.setTimeStyle(timeStyle);
  return formatter.stringFromDate(date);
}

NSLocale NSDateFormatter::locale() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->locale;
}

void NSDateFormatter::setLocale(const NSLocale& locale) {
  std::lock_guard lock(impl_->mutex);
  impl_->locale = locale;
  impl_->invalidate();
}

NSTimeZone NSDateFormatter::timeZone() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->timeZone;
}

void NSDateFormatter::setTimeZone(const NSTimeZone& zone) {
  std::lock_guard lock(impl_->mutex);
  impl_->timeZone = zone;
  impl_->invalidate();
}

void NSDateFormatter::setCalendar(const NSCalendar& calendar) {
  // Read before the lock, so no calendar code runs while the formatter is locked. Only the
  // identifier and zone are taken, not the calendar's locale or week settings.
  const NSTimeZone zone = calendar.timeZone();
  std::lock_guard lock(impl_->mutex);
  impl_->calendar = calendar.calendarIdentifier();
  impl_->timeZone = zone;
  impl_->invalidate();
}

void NSDateFormatter::setDateStyle(NSDateFormatterStyle style) {
  std::lock_guard lock(impl_->mutex);
  impl_->dateStyle = style;
  // Clearing the pattern lets hasFormat and formatLocked fall back to the styles; the other style
  // keeps its value.
  impl_->pattern.reset();
  impl_->invalidate();
}

void NSDateFormatter::setTimeStyle(NSDateFormatterStyle style) {
  std::lock_guard lock(impl_->mutex);
  impl_->timeStyle = style;
  impl_->pattern.reset();
  impl_->invalidate();
}

void NSDateFormatter::setDoesRelativeDateFormatting(bool relative) {
  std::lock_guard lock(impl_->mutex);
  // No invalidate: the flag is only read in stringFromDate and does not change the ICU format.
  impl_->relative = relative;
}

// The styles stay stored and take effect again only after a style setter clears the pattern.
void NSDateFormatter::setDateFormat(const std::string& pattern) {
  std::lock_guard lock(impl_->mutex);
  impl_->pattern = pattern;
  impl_->invalidate();
}

void NSDateFormatter::setLocalizedDateFormatFromTemplate(const std::string& templateText) {
  // The template is resolved once, against the locale of this moment. locale() and setDateFormat
  // each lock separately, so the two steps are not one atomic change.
  setDateFormat(dateFormatFromTemplate(templateText, locale()));
}

std::string NSDateFormatter::dateFormat() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->pattern) return *impl_->pattern;
  // With styles, the pattern is read back from the built format. Only a SimpleDateFormat can
  // report one; otherwise, or when nothing is set or the build failed, the result is empty.
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(impl_->formatLocked());
  if (!simple) return "";
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return toUtf8(pattern);
}

std::string NSDateFormatter::stringFromDate(NSDate date) const {
  std::lock_guard lock(impl_->mutex);
  icu::DateFormat* format = impl_->formatLocked();
  if (!format) return "";
  // The relative path applies only with styles and a date style; a set pattern always formats
  // literally.
  if (impl_->relative && !impl_->pattern && impl_->dateStyle != NSDateFormatterStyle::None) {
    std::string word = impl_->relativeWordLocked(date);
    if (!word.empty()) {
      // With no time style, the word alone is the whole text.
      if (impl_->timeStyle == NSDateFormatterStyle::None) return word;
      // The time part gets its own short-lived ICU format in the same locale, calendar and zone,
      // because the cached format would also print the date.
      std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(
          icuStyle(impl_->timeStyle), withCalendar(impl_->locale, impl_->calendar)));
      // If the time format cannot be created, the code falls through to the plain cached format.
      if (time) {
        time->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(impl_->timeZone.name())));
        icu::UnicodeString timeText;
        // ICU takes milliseconds since 1970, so seconds are scaled by 1000 (1.5 s becomes 1500
        // ms).
        time->format(date.timeIntervalSince1970() * 1000.0, timeText);
        // Fallback glue when no generator is available: {1} receives the day word and {0} the
        // time.
        icu::UnicodeString glue("{1}, {0}");
        {
          // Nested lock, with the Impl mutex taken first and generatorMutex second.
          // dateFormatFromTemplate takes only generatorMutex, so the order never reverses.
          std::lock_guard generatorLock(generatorMutex);
          if (auto* generator = generatorLocked(impl_->locale)) glue = generator->getDateTimeFormat();
        }
        glue.findAndReplace("{1}", toUnicode(word));
        glue.findAndReplace("{0}", timeText);
        return toUtf8(glue);
      }
    }
  }
  icu::UnicodeString text;
  format->format(date.timeIntervalSince1970() * 1000.0, text);
  return toUtf8(text);
}

std::optional<NSDate> NSDateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  icu::DateFormat* format = impl_->formatLocked();
  if (!format) return std::nullopt;
  const icu::UnicodeString u = toUnicode(text);
  // Strict parsing is set on each call on the cached format, so field values a lenient parse would
  // roll over are rejected.
  format->setLenient(false);
  icu::ParsePosition position(0);
  const UDate ms = format->parse(u, position);
  // Rejects both a parse error and trailing text: with pattern "HH:mm", "09:30x" stops at index 5
  // while the length is 6.
  if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
  // UDate is in milliseconds, so it is divided back to seconds.
  return NSDate(ms / 1000.0);
}
