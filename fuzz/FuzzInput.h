#pragma once
// The audio targets open files by path: each input is written to one scratch file per process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace fuzzinput {

inline const std::string& scratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/murmelio-fuzz-" + std::to_string(getpid());
  }();
  return path;
}

// Writes the input to the scratch file; false when it cannot be written.
inline bool writeScratch(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(scratchPath().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline void quietLibraries() {
  av_log_set_level(AV_LOG_QUIET);
  std::atexit([] { std::remove(scratchPath().c_str()); });
}

}  // namespace fuzzinput
