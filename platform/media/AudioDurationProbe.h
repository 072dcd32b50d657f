#pragma once
// The cheap duration of an audio file for the library's list: read from the container's header;
// only a container that states no length (raw AMR, some streams) is decoded to count its frames.
//
// Threads: any; calls are independent.
#include <string>

class AudioDurationProbe {
 public:
  // Seconds; NaN when the file cannot be read as audio.
  static double durationOfFile(const std::string& path);
};
