/*
 * Markers travel as the file's comment tag. ID3Tags reads the comment and MarkerText parses it; on
 * writing, the new lines are merged with the existing comment before a single update.
 */
#include "audio/RecordingMarkers.h"

#include "audio/ID3Tags.h"
#include "audio/MarkerText.h"

bool RecordingMarkers::supportMarkers(const std::string& format) { return ID3Tags::shared().supportsComment(format); }

std::vector<MarkerItem> RecordingMarkers::markersWithPath(const std::string& path) {
  return MarkerText::parse(ID3Tags::shared().commentWithPath(path));
}

bool RecordingMarkers::setMarkers(std::vector<MarkerItem>& markers, const std::string& path) {
  std::string lines = MarkerText::format(markers);
  auto existing = ID3Tags::shared().commentWithPath(path);
  return ID3Tags::shared().updateComment(MarkerText::merge(lines, existing), path);
}
