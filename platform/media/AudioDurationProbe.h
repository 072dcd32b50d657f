#pragma once
// The cheap duration of an audio file for the library's list: read from the container's header;
// only a container that states no length (some streams) is decoded to count its frames. AMR files
// are measured by walking their frame headers (AmrReader).
//
// Threads: any; calls are independent.
#include <string>

class AudioDurationProbe {
 public:
  // Seconds; NaN when the file cannot be read as audio.
  static double durationOfFile(const std::string& path);
};
