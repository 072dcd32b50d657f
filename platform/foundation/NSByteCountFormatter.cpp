#include "platform/foundation/NSByteCountFormatter.h"

#include <cmath>

#include "platform/foundation/NSNumberFormatter.h"

namespace {

NSNumberFormatter decimalFormatter(const NSLocale& locale, int fractionDigits) {
  NSNumberFormatter f;
  f.setLocale(locale);
  f.setNumberStyle(NSNumberFormatterStyle::Decimal);
  f.setMaximumFractionDigits(fractionDigits);
  return f;
}

// Rounds half to even at `digits` fraction digits, as the text will show it.
double roundedTo(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::nearbyint(value * scale) / scale;
}

}  // namespace

std::string NSByteCountFormatter::stringFromByteCount(uint64_t count, NSByteCountFormatterCountStyle style) {
  return NSByteCountFormatter(style).stringFromByteCount(count);
}

std::string NSByteCountFormatter::stringFromByteCount(uint64_t count) const {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (count == 0) return locale_.languageCode() == "en" ? "Zero KB" : "0 KB";
  const double base = style_ == NSByteCountFormatterCountStyle::Memory ? 1024.0 : 1000.0;
  if (static_cast<double>(count) < base) {
    NSNumberFormatter f = decimalFormatter(locale_, 0);
    return f.stringFromInteger(static_cast<int64_t>(count)) + (count == 1 ? " byte" : " bytes");
  }
  size_t unit = 0;
  double value = static_cast<double>(count) / base;
  const auto digitsFor = [](size_t u) { return u < 2 ? 1 : 2; };
  while (unit + 1 < std::size(kUnits) &&
         (value >= base || roundedTo(value, digitsFor(unit)) >= base)) {
    value /= base;
    ++unit;
  }
  NSNumberFormatter f = decimalFormatter(locale_, digitsFor(unit));
  return f.stringFromNumber(value) + " " + kUnits[unit];
}
