#pragma once
// The cheap duration of an audio file for the library's list: read from the container's header;
// only a container that states no length (some streams) is decoded to count its frames. AMR files
// are measured by walking their frame headers (AmrReader). Never more than the file holds: a header
// that claims more than the data present (a PCM file cut short) is bounded by the data.
//
// Threads: any; calls are independent.
#include <cstdint>
#include <string>

class AudioDurationProbe {
 public:
  // Seconds; NaN when the file cannot be read as audio, or when a stream that has to be decoded
  // meets a fault before its end (one that breaks off inside its last frame is counted up to the
  // last whole frame).
  static double durationOfFile(const std::string& path);
  // How many reads so far guessed the container by probing or gathered stream information by
  // reading packets (the slow paths); a header that names its container needs neither.
  static uint64_t probedReads();
};
