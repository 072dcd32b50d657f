#pragma once
// Gives the marker slider's bubble its text.
#include <optional>
#include <string>

class MarkerScrubber;

class MarkerScrubberDataSource {
 public:
  virtual ~MarkerScrubberDataSource() = default;
  // The bubble's text for `value`; null or empty: the slider's number formatter writes it.
  virtual std::optional<std::string> stringForValue(MarkerScrubber& slider, float value) = 0;
};
