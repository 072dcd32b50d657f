#pragma once
// A named position in a recording, set while recording or playing. Markers travel inside the
// audio file as its comment text (see MarkerText.h for the line format).
#include <optional>
#include <string>

class MarkerItem {
 public:
  // Null, or a name without ":" and without line breaks (both would break the markers text).
  const std::optional<std::string>& name() const { return name_; }
  // Stores a copy with every ":" and every line break removed; null stays null.
  void setName(const std::optional<std::string>& name);

  // Seconds from the start of the recording.
  double time() const { return time_; }
  void setTime(double seconds) { time_ = seconds; }

 private:
  std::optional<std::string> name_;
  double time_ = 0;
};
