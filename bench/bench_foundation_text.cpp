// Cost of the text and date services that list cells call once per visible row.
#include <benchmark/benchmark.h>

#include "platform/foundation/LocalizedCompare.h"
#include "platform/foundation/NSByteCountFormatter.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/UnicodeText.h"

namespace {

// A fixed instant as the starting point, so the date benchmarks format the same series of times on
// every run.
const NSDate kDate(1773483342.0);

void CanonicalEqualAscii(benchmark::State& state) {
  // The two names differ only in the last digit before the extension, so a comparison going from
  // the start reaches almost their end before it finds a difference.
  const std::string a = "Recording 2026-03-14 10.15.42.m4a", b = "Recording 2026-03-14 10.15.43.m4a";
  for (auto _ : state) benchmark::DoNotOptimize(canonicallyEqual(a, b));
}
BENCHMARK(CanonicalEqualAscii);

void CanonicalEqualDecomposed(benchmark::State& state) {
  const std::string a = "Caf\xC3\xA9 Interview.m4a", b = "Cafe\xCC\x81 Interview.m4a";
  for (auto _ : state) benchmark::DoNotOptimize(canonicallyEqual(a, b));
}
BENCHMARK(CanonicalEqualDecomposed);

void Utf16Prefix(benchmark::State& state) {
  std::string name;
  // Forty copies of a 10-byte fragment give a 400-byte name made of multi-byte sequences.
  for (int i = 0; i < 40; ++i) name += "Caf\xC3\xA9 \xF0\x9F\x91\x8D";
  for (auto _ : state) benchmark::DoNotOptimize(prefixWithUtf16Length(name, 255));
}
BENCHMARK(Utf16Prefix);

void FormatDayFromTemplate(benchmark::State& state) {
  NSDateFormatter f;
  f.setLocale(NSLocale("en_US"));
  f.setTimeZone(NSTimeZone("Europe/Berlin"));
  f.setLocalizedDateFormatFromTemplate("yyyyMMMdd");
  double t = kDate.timeIntervalSince1970();
  // Advancing `t` by 61 s each iteration means no two calls format the same date.
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(NSDate(t += 61)));
}
BENCHMARK(FormatDayFromTemplate);

void RelativeDay(benchmark::State& state) {
  NSDateFormatter f;
  f.setLocale(NSLocale("en_US"));
  f.setDateStyle(NSDateFormatterStyle::Medium);
  f.setDoesRelativeDateFormatting(true);
  // The date stays fixed, so each iteration measures only relative formatting of one instant.
  const NSDate now = NSDate::date();
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromDate(now));
}
BENCHMARK(RelativeDay);

void DayKeyComponents(benchmark::State& state) {
  NSCalendar calendar(NSCalendarIdentifierGregorian);
  calendar.setLocale(NSLocale("en_US"));
  calendar.setTimeZone(NSTimeZone("Europe/Berlin"));
  double t = kDate.timeIntervalSince1970();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, NSDate(t += 3600)));
}
BENCHMARK(DayKeyComponents);

void ByteCount(benchmark::State& state) {
  NSByteCountFormatter f;
  f.setLocale(NSLocale("en_US"));
  uint64_t n = 1536;
  // The count grows by 4093 per call (1536, 5629, 9722, ...), so the formatted size keeps
  // changing.
  for (auto _ : state) benchmark::DoNotOptimize(f.stringFromByteCount(n += 4093));
}
BENCHMARK(ByteCount);

void StandardCompare(benchmark::State& state) {
  // The names differ in letter case and in how many digits their numbers have.
  for (auto _ : state) benchmark::DoNotOptimize(localizedStandardCompare("Take 10.m4a", "take 9.m4a"));
}
BENCHMARK(StandardCompare);

}  // namespace

BENCHMARK_MAIN();
