// The markers text of a comment tag: parsing any text, then writing and re-reading the result.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/MarkerText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<MarkerItem> markers = MarkerText::parse(text);
  for (size_t i = 0; i < markers.size(); ++i) {
    if (!(markers[i].time() > 0) || !std::isfinite(markers[i].time())) std::abort();
    if (i > 0 && markers[i - 1].time() > markers[i].time()) std::abort();
  }
  std::string lines = MarkerText::format(markers);
  std::string merged = MarkerText::merge(lines, text);
  // Writing keeps every marker whose time does not print as zero; foreign lines add none.
  size_t kept = 0;
  for (const MarkerItem& m : markers) kept += MarkerText::formatTime(m.time()) != "0.000";
  if (MarkerText::parse(merged).size() != kept) std::abort();
  return 0;
}
