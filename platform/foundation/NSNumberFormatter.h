#pragma once
// Numbers to localized text and back (ICU). Styles and their defaults, as the platform has them:
//   None     no grouping, no fraction digits                       1234.5 -> "1234" (half-even)
//   Decimal  grouping, 0...3 fraction digits                        1234.5 -> "1,234.5"
//   Percent  value x 100, grouping, no fraction digits              0.25   -> "25%"
// Choosing a style resets the digits and grouping to that style's defaults; set them afterwards.
// The locale is the current one at construction. Thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSLocale.h"

enum class NSNumberFormatterStyle { None, Decimal, Percent };

class NSNumberFormatter {
 public:
  NSNumberFormatter();
  ~NSNumberFormatter();
  NSNumberFormatter(NSNumberFormatter&&) noexcept;
  NSNumberFormatter& operator=(NSNumberFormatter&&) noexcept;
  NSNumberFormatter(const NSNumberFormatter&) = delete;
  NSNumberFormatter& operator=(const NSNumberFormatter&) = delete;

  static std::string localizedStringFromNumber(double value, NSNumberFormatterStyle style);

  NSLocale locale() const;
  void setLocale(const NSLocale& locale);
  void setNumberStyle(NSNumberFormatterStyle style);
  void setMinimumFractionDigits(int digits);
  void setMaximumFractionDigits(int digits);
  void setUsesGroupingSeparator(bool uses);

  std::string stringFromNumber(double value) const;
  // Exact for every 64-bit value (a double would round above 2^53).
  std::string stringFromInteger(int64_t value) const;
  // The whole text must be a number in this formatter's locale and style; null otherwise.
  std::optional<double> numberFromString(std::string_view text) const;

  std::string minusSign() const { return locale().minusSign(); }
  std::string decimalSeparator() const { return locale().decimalSeparator(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
