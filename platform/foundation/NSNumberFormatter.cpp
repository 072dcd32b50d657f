/*
 * Formats numbers through an ICU LocalizedNumberFormatter held in Impl and built lazily from its
 * settings. Every setter drops the cached formatter under the mutex, and the next format call
 * rebuilds it. Parsing uses a separate NumberFormat, built per call from a snapshot of the locale
 * and style. That parser ignores the digit and grouping settings.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <mutex>

#include "platform/foundation/IcuSupport.h"

namespace {

using icusupport::failed;
namespace number = icu::number;

}  // namespace

struct NSNumberFormatter::Impl {
  // currentLocale() gives a fixed identifier, so the formatter keeps the locale current at
  // construction.
  NSLocale locale = NSLocale::currentLocale();
  NSNumberFormatterStyle style = NSNumberFormatterStyle::None;
  int minimumFractionDigits = 0;
  int maximumFractionDigits = 0;
  bool grouping = false;

  std::mutex mutex;
  std::optional<number::LocalizedNumberFormatter> format;  // built on first use, dropped by setters

  const number::LocalizedNumberFormatter& formatLocked() {
    if (!format) {
      // Negative or too-large digit counts are clamped. setMaximumFractionDigits(-1) stores -1 for
      // both counts, which becomes 0..0 here.
      const int maxDigits = std::clamp(maximumFractionDigits, 0, 100);
      const int minDigits = std::clamp(minimumFractionDigits, 0, maxDigits);
      number::UnlocalizedNumberFormatter f =
          number::NumberFormatter::with()
              .precision(number::Precision::minMaxFraction(minDigits, maxDigits))
              .roundingMode(UNUM_ROUND_HALFEVEN)
              .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
      // With Percent, 0.25 is scaled by 10^2 to 25 and shown as "25%".
      if (style == NSNumberFormatterStyle::Percent) f = f.unit(icu::NoUnit::percent()).scale(number::Scale::powerOfTen(2));
      // The identifier is read only when the formatter is built. A cached formatter for an
      // autoupdating locale keeps the old locale until a setter drops the cache.
      format = f.locale(icusupport::localeFor(locale.localeIdentifier()));
    }
    return *format;
  }
};

NSNumberFormatter::NSNumberFormatter() : impl_(std::make_unique<Impl>()) {}
NSNumberFormatter::~NSNumberFormatter() = default;
NSNumberFormatter::NSNumberFormatter(NSNumberFormatter&&) noexcept = default;
NSNumberFormatter& NSNumberFormatter::operator=(NSNumberFormatter&&) noexcept = default;

std::string NSNumberFormatter::localizedStringFromNumber(double value, NSNumberFormatterStyle style) {
  NSNumberFormatter formatter;
  formatter.setNumberStyle(style);
  return formatter.stringFromNumber(value);
}

NSLocale NSNumberFormatter::locale() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->locale;
}

void NSNumberFormatter::setLocale(const NSLocale& locale) {
  std::lock_guard lock(impl_->mutex);
  impl_->locale = locale;
  impl_->format.reset();
}

void NSNumberFormatter::setNumberStyle(NSNumberFormatterStyle style) {
  std::lock_guard lock(impl_->mutex);
  impl_->style = style;
  impl_->minimumFractionDigits = 0;
  // Decimal gets 0...3 fraction digits, while None and Percent get none; every style except None
  // groups.
  impl_->maximumFractionDigits = style == NSNumberFormatterStyle::Decimal ? 3 : 0;
  impl_->grouping = style != NSNumberFormatterStyle::None;
  impl_->format.reset();
}

void NSNumberFormatter::setMinimumFractionDigits(int digits) {
  std::lock_guard lock(impl_->mutex);
  impl_->minimumFractionDigits = digits;
  // Raising the minimum drags the maximum along: starting from 0..0, setMinimumFractionDigits(2)
  // gives 2..2.
  impl_->maximumFractionDigits = std::max(impl_->maximumFractionDigits, digits);
  impl_->format.reset();
}

void NSNumberFormatter::setMaximumFractionDigits(int digits) {
  std::lock_guard lock(impl_->mutex);
  impl_->maximumFractionDigits = digits;
  // Lowering the maximum drags the minimum down, so min never exceeds max after a setter.
  impl_->minimumFractionDigits = std::min(impl_->minimumFractionDigits, digits);
  impl_->format.reset();
}

void NSNumberFormatter::setUsesGroupingSeparator(bool uses) {
  std::lock_guard lock(impl_->mutex);
  impl_->grouping = uses;
  impl_->format.reset();
}

std::string NSNumberFormatter::stringFromNumber(double value) const {
  std::lock_guard lock(impl_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  const number::FormattedNumber formatted = impl_->formatLocked().formatDouble(value, status);
  // An ICU failure gives "" rather than a partial text.
  if (failed(status, "number format")) return "";
  const icu::UnicodeString text = formatted.toString(status);
  if (failed(status, "number format")) return "";
  return icusupport::toUtf8(text);
}

std::string NSNumberFormatter::stringFromInteger(int64_t value) const {
  std::lock_guard lock(impl_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  const number::FormattedNumber formatted = impl_->formatLocked().formatInt(value, status);
  if (failed(status, "number format")) return "";
  const icu::UnicodeString text = formatted.toString(status);
  if (failed(status, "number format")) return "";
  return icusupport::toUtf8(text);
}

std::optional<double> NSNumberFormatter::numberFromString(std::string_view text) const {
  // The root locale is only a placeholder. Both values are copied under the lock so the ICU parser
  // is created outside it.
  NSLocale locale("");
  NSNumberFormatterStyle style;
  {
    std::lock_guard lock(impl_->mutex);
    locale = impl_->locale;
    style = impl_->style;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> parser(
      style == NSNumberFormatterStyle::Percent
          ? icu::NumberFormat::createPercentInstance(icusupport::localeFor(locale.localeIdentifier()), status)
          : icu::NumberFormat::createInstance(icusupport::localeFor(locale.localeIdentifier()), status));
  if (failed(status, "number parser") || !parser) return std::nullopt;
  const icu::UnicodeString u = icusupport::toUnicode(text);
  icu::Formattable result;
  icu::ParsePosition position(0);
  parser->parse(u, result, position);
  // A parse that stops early is rejected, so "12abc" ends at index 2, not 5, and fails. Empty text
  // also fails.
  if (position.getErrorIndex() >= 0 || position.getIndex() != u.length() || u.isEmpty()) return std::nullopt;
  status = U_ZERO_ERROR;
  const double value = result.getDouble(status);
  if (U_FAILURE(status)) return std::nullopt;
  return value;
}
