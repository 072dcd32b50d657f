#pragma once
// The shared toolbox of the application: display formatters for durations, sizes, dates and counts,
// the file utilities that make names safe and unique and create folders, the device tests, the
// shared "Import" folder, identifiers and percent-encoding.
//
// Threads: every member may be called from any thread. Formatters are made once, under a guard,
// and then only read; `uniquePath` serialises its callers so that two threads never get the same
// free path.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/NSDate.h"

class UIColor;

class Helper {
 public:
  static Helper& shared();

  // --- Device and system ---
  // Model name of the device ("Linux PC" style); the key name and display name of the local root.
  std::string deviceName() const;
  bool isPad() const;
  bool isPadPro() const;
  bool hasReceiver() const;
  float osVersion() const;

  // --- Shared folder and identifiers ---
  // "Import" in the group container, created (with missing parents) on every call.
  std::string importURL() const;
  std::string generateUUID() const;
  // Percent-encodes every byte that is not an ASCII letter or digit.
  std::string urlEncoding(const std::string& text) const;
  std::string hexStringWithColor(const UIColor& color) const;

  // --- File utilities ---
  // Creates the folder with missing parents when nothing exists at `path`. Returns whether a
  // directory is there afterwards; a failure is logged.
  bool createDirectoryAtPathIfNotExists(const std::string& path) const;
  // Makes `name` usable as one file name: "/" and "\" become "-", ":" becomes "_"; the result is
  // cut to 255 bytes without splitting a character, keeping a short extension intact. "", "." and
  // ".." (before or after the replacements) give "", which callers treat as a refused name.
  std::string validFileName(const std::string& name) const;
  // `path` when nothing exists there, else the first free "name N.ext" in the same folder; a name
  // that would pass 255 bytes is cut first (LibraryFiles::fitName: "name" shortened, the number
  // and a short extension kept). Paths
  // handed out recently are reserved, so two threads asking at once get different answers; the
  // search is bounded and ends with a random suffix.
  std::string uniquePath(const std::string& path) const;
  // Free bytes on the volume of the documents folder (free blocks times block size); nullopt when
  // the volume cannot be read.
  std::optional<uint64_t> freeSpace() const;
  // "AvailableDiskSpaceFormat" filled with the free space, or with "—" when it is unknown.
  std::string displayFreeSpace() const;

  // --- Formatters ---
  std::string displayTime(double seconds) const;
  std::string displaySize(uint64_t bytes) const;
  std::string displayShortDate(const NSDate& date) const;
  std::string displaySeconds(double seconds) const;
  std::string displayMonth(const NSDate& date) const;
  std::string displayDay(const NSDate& date) const;
  std::string localizedDay(const NSDate& date) const;
  std::string displayInteger(int64_t value) const;
  std::string displayFloat(float value) const;
  std::string displayFloatFixed(float value) const;
  std::string recordingStringWithCount(int64_t count) const;
  NSDate minuteDate(const NSDate& date) const;

  // --- Media ---
  // Duration of an audio file in seconds through the duration seam; NaN when it cannot be read.
  double realDurationWithAudioUrl(const std::string& path) const;

 private:
  Helper() = default;
};
