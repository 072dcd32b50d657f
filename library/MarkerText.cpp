/*
 * Reads and writes the markers text. splitLines breaks only on "\n", and leadingNumber decides
 * whether a line is a marker line. parse keeps the lines whose number is finite and above zero,
 * and sorts them. format writes sorted lines with three decimals. merge puts new marker lines in
 * front of the foreign lines of the old comment. merge drops every line leadingNumber reads,
 * including lines parse rejects, such as "0.000" or "-3".
 */
#include "library/MarkerText.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Empty pieces are kept: "a\n" gives "a" and "", and "" gives one empty line, which callers skip.
// A "\r" stays inside its line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The leading decimal number of `text` after white space, as a decimal-number reading of the text
// does it; nullopt when the text does not begin with a number.
std::optional<double> leadingNumber(std::string_view text) {
  // Only spaces and tabs are skipped; other white space means the text does not begin with a
  // number.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is handled here because from_chars does not take a leading "+".
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only digits or ".digit" start a number; "inf" and "nan" do not.
  if (i >= text.size()) return std::nullopt;
  bool digitFirst = text[i] >= '0' && text[i] <= '9';
  bool pointFirst = text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
  if (!digitFirst && !pointFirst) return std::nullopt;
  double value = 0;
  // The general format also takes exponents, so "1e3" reads as 1000.
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) value = HUGE_VAL;  // dropped below as not finite
  else if (ec != std::errc()) return std::nullopt;
  (void)ptr;
  return negative ? -value : value;
}

}  // namespace

void MarkerText::sortMarkers(std::vector<MarkerItem>& markers) {
  std::stable_sort(markers.begin(), markers.end(),
                   [](const MarkerItem& a, const MarkerItem& b) { return a.time() < b.time(); });
}

// Example: 12.5 gives "12.500" and 65 gives "65.000". A value whose fixed text does not fit in 64
// characters makes to_chars fail and gives "0.000".
std::string MarkerText::formatTime(double seconds) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
  if (ec != std::errc()) return "0.000";
  return std::string(buf, ptr);
}

std::string MarkerText::format(std::vector<MarkerItem>& markers) {
  sortMarkers(markers);
  std::string text;
  for (const MarkerItem& marker : markers) {
    if (!text.empty()) text.push_back('\n');
    text += formatTime(marker.time());
    // An empty name writes no colon, so it reads back as an unnamed marker.
    if (marker.name() && !marker.name()->empty()) {
      text.push_back(':');
      text += *marker.name();
    }
  }
  return text;
}

std::vector<MarkerItem> MarkerText::parse(const std::optional<std::string>& text) {
  std::vector<MarkerItem> markers;
  if (!text || text->empty()) return markers;
  for (std::string_view line : splitLines(*text)) {
    if (line.empty()) continue;
    size_t colon = line.find(':');
    // The time is the text before the first colon; a line without a colon is all time.
    std::optional<double> time = leadingNumber(line.substr(0, colon));
    // "0.000", negative times and text without a leading number are all dropped here.
    if (!time || !std::isfinite(*time) || *time <= 0 || std::fabs(*time) < DBL_EPSILON) continue;
    MarkerItem marker;
    marker.setTime(*time);
    if (colon != std::string_view::npos) {
      std::string_view rest = line.substr(colon + 1);
      // The name stops at a second colon: "12.5:A:B" gives the name "A". setName also removes line
      // breaks.
      marker.setName(std::string(rest.substr(0, rest.find(':'))));
    }
    markers.push_back(std::move(marker));
  }
  sortMarkers(markers);
  return markers;
}

std::string MarkerText::merge(const std::string& markerLines,
                              const std::optional<std::string>& existingComment) {
  std::string text = markerLines;
  // A null comment has no foreign lines to keep.
  if (!existingComment) return text;
  for (std::string_view line : splitLines(*existingComment)) {
    if (line.empty()) continue;
    size_t colon = line.find(':');
    // Example: the comment "3.000:Intro\nNote\n7.000" merged with "1.000" gives "1.000\nNote".
    if (leadingNumber(line.substr(0, colon))) continue;  // a marker line: replaced by the new list
    if (!text.empty()) text.push_back('\n');
    text += line;
  }
  return text;
}
