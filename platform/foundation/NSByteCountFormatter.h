#pragma once
// Byte counts as a desktop user reads them, in the current locale's digits:
//   - 0 is "Zero KB" in English and "0 KB" in other languages;
//   - below one kilobyte the exact count with the word bytes: "1 byte", "512 bytes", "1,023 bytes";
//   - otherwise the largest unit (KB, MB, GB, TB, PB, EB) the count reaches, with one fraction digit
//     for KB and MB and two from GB up, trailing zeros dropped, rounded half to even:
//     1536 -> "1.5 KB", 1048576 -> "1 MB", 1.5 GiB -> "1.5 GB", 1.25 TiB -> "1.25 TB". A value that
//     rounds up to a whole next unit is written in that unit (1048575 -> "1 MB", not "1,024 KB").
// Memory style counts 1 KB = 1024 bytes (the default); File style 1 KB = 1000 bytes. Unit names are
// not translated. Thread-safe (the formatter holds no mutable state after construction).
#include <cstdint>
#include <string>

#include "platform/foundation/NSLocale.h"

enum class NSByteCountFormatterCountStyle { File, Memory };

class NSByteCountFormatter {
 public:
  explicit NSByteCountFormatter(NSByteCountFormatterCountStyle style = NSByteCountFormatterCountStyle::Memory)
      : style_(style), locale_(NSLocale::currentLocale()) {}

  static std::string stringFromByteCount(uint64_t count, NSByteCountFormatterCountStyle style);

  void setLocale(const NSLocale& locale) { locale_ = locale; }
  std::string stringFromByteCount(uint64_t count) const;

 private:
  NSByteCountFormatterCountStyle style_;
  NSLocale locale_;
};
