#pragma once
// The markers text: how a recording's markers are kept in its comment tag.
//
// One line per marker, ascending by time, separated by "\n", no break after the last line: the
// time with exactly three decimals (full stop as separator), then, for a named marker, ":" and the
// name. "12.500:Chorus" is Chorus at 12.5 s, "65.000" an unnamed marker at 65 s.
//
// Reading drops lines whose time is not a finite number above 0 (within DBL_EPSILON of 0 counts as
// 0); a line whose text does not begin with a number gives time 0 and is dropped too.
//
// A comment of the file's own (a note written by another program) must survive marker edits. So
// the text has two kinds of lines: marker lines, which begin with a number, and foreign lines,
// which do not. `merge` writes the marker lines first and then every foreign line of the existing
// comment unchanged; reading ignores foreign lines. Writing an empty list therefore clears every
// marker and leaves only the foreign note (or nothing). A foreign line that happens to begin with a
// number is indistinguishable from a marker and is read as one.
//
// Threads: pure functions, callable from any thread.
#include <optional>
#include <string>
#include <vector>

#include "library/MarkerItem.h"

class MarkerText {
 public:
  // Sorts ascending by time; markers with equal times keep their order.
  static void sortMarkers(std::vector<MarkerItem>& markers);
  // Sorts `markers` in place (the caller sees the new order) and returns their lines.
  static std::string format(std::vector<MarkerItem>& markers);
  // The markers of a comment text, ascending by time; null or empty gives none.
  static std::vector<MarkerItem> parse(const std::optional<std::string>& text);
  // The comment to store: `markerLines` (from format) followed by the foreign lines of
  // `existingComment`, joined by "\n".
  static std::string merge(const std::string& markerLines,
                           const std::optional<std::string>& existingComment);
  // "%.3f" of the seconds, independent of the process locale.
  static std::string formatTime(double seconds);
};
