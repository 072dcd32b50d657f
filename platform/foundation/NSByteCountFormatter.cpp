#include "platform/foundation/NSByteCountFormatter.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/NSNumberFormatter.h"

namespace {

// Number formatters are costly to build and thread-safe to use, so one per (locale, digits) is
// kept for the process.
const NSNumberFormatter& decimalFormatter(const NSLocale& locale, int fractionDigits) {
  static std::mutex mutex;
  // Never destroyed: the search index's worker may still format sizes while the process exits
  // (a destroyed formatter there ended tests with "pure virtual method called").
  static auto& cache = *new std::map<std::pair<std::string, int>, std::unique_ptr<NSNumberFormatter>>;
  std::lock_guard lock(mutex);
  auto& slot = cache[{locale.localeIdentifier(), fractionDigits}];
  if (!slot) {
    slot = std::make_unique<NSNumberFormatter>();
    slot->setLocale(locale);
    slot->setNumberStyle(NSNumberFormatterStyle::Decimal);
    slot->setMaximumFractionDigits(fractionDigits);
  }
  return *slot;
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
    const NSNumberFormatter& f = decimalFormatter(locale_, 0);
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
  const NSNumberFormatter& f = decimalFormatter(locale_, digitsFor(unit));
  return f.stringFromNumber(value) + " " + kUnits[unit];
}
