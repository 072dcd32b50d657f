#pragma once
// Where the library reads the duration of an audio file. The default reads it with the media
// layer's header probe, which gives what the players report without opening a device: AMR files
// by the same frame walk the AMR player uses (AmrReader), every other file from its header.
//
// Threads: `durationOfFile` is called on whichever thread asks a node for its file duration (the
// main thread, the loading thread); implementations must be safe for concurrent calls.
#include <memory>
#include <string>

class DurationSource {
 public:
  virtual ~DurationSource() = default;
  // Seconds; NaN when the file cannot be read. `format` is the lower-case extension.
  virtual double durationOfFile(const std::string& path, const std::string& format) = 0;
  // Whether the process is ending and measuring was abandoned: a NaN from now on may be a length
  // left unmeasured rather than a file without one, to be measured at the next launch.
  virtual bool measuringAbandoned() { return false; }

  // The source in use (the probe-backed default until another is installed).
  static std::shared_ptr<DurationSource> current();
  // Installs `source`; null restores the default.
  static void setCurrent(std::shared_ptr<DurationSource> source);
};
