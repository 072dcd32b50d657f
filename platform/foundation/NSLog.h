#pragma once
// The system log: one line per call on stderr. Tests capture the lines with NSLogCapture.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/StringFormat.h"

void NSLogLine(std::string_view line);

// NSLog("Could not open %@", path): "%@" arguments are substituted as text.
template <class... Args>
void NSLog(std::string_view format, const Args&... args) {
  NSLogLine(stringWithFormat(format, args...));
}

// While alive, every logged line is also kept here (and still written to stderr unless muted).
// Captures nest: each live capture sees every line. Thread-safe.
class NSLogCapture {
 public:
  explicit NSLogCapture(bool muteStderr = true);
  ~NSLogCapture();
  NSLogCapture(const NSLogCapture&) = delete;
  NSLogCapture& operator=(const NSLogCapture&) = delete;

  std::vector<std::string> lines() const;
  // The captured lines that do not start with `prefix` (e.g. a library's own messages passed through).
  std::vector<std::string> linesExcept(std::string_view prefix) const;
  // Number of captured lines that contain the text.
  size_t count(std::string_view containing) const;
  void clear();

 private:
  friend void NSLogLine(std::string_view line);
  void append(std::string_view line);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool mute_;
};
