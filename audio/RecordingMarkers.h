#pragma once
// A recording's markers as kept in its file's comment tag: what RecordItem's marker members call
// (through the library's marker seam) for the item's full path and format.
//
// Writing keeps the foreign lines of an existing comment (a note of the file's own) after the
// marker lines, see MarkerText.h; reading ignores them.
//
// Threads: any; each call opens and closes the file.
#include <string>
#include <vector>

#include "audio/MarkerItem.h"

class RecordingMarkers {
 public:
  // Whether files of this format (extension, any case) can hold markers.
  static bool supportMarkers(const std::string& format);
  // The markers of the file, ascending by time; none for a file without a comment, an unreadable
  // file or a format without comments.
  static std::vector<MarkerItem> markersWithPath(const std::string& path);
  // Sorts `markers` in place and writes them as the comment. False when the format carries no
  // comment (the file is untouched) or the file could not be written (logged).
  static bool setMarkers(std::vector<MarkerItem>& markers, const std::string& path);
};
