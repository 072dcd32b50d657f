#pragma once
// A library fixture for the benchmarks: `recordings` WAV takes (mono 16-bit, 16 kHz, 3 s) in folders
// of 50 below `documents`. Each file is its header followed by a hole, so the fixture costs little
// disk while sizes and durations are those of real takes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/WavHeader.h"

namespace sparselibrary {

constexpr int kFilesPerFolder = 50;
constexpr uint32_t kRate = 16000;
constexpr uint32_t kTakeSeconds = 3;

inline std::string wavHeader(uint32_t dataBytes) { return wavheader::monoPcm16(kRate, dataBytes); }

// False when a folder or file cannot be written.
inline bool makeLibrary(const std::filesystem::path& documents, int recordings) {
  namespace fs = std::filesystem;
  const uint32_t dataBytes = kRate * 2 * kTakeSeconds;
  const std::string header = wavHeader(dataBytes);
  std::error_code ec;
  fs::create_directories(documents, ec);
  for (int i = 0; i < recordings; ++i) {
    const fs::path folder = documents / ("Folder " + std::to_string(i / kFilesPerFolder));
    if (i % kFilesPerFolder == 0) fs::create_directories(folder, ec);
    const fs::path file = folder / ("Take " + std::to_string(i % kFilesPerFolder) + ".wav");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
              ::ftruncate(fd, static_cast<off_t>(header.size() + dataBytes)) == 0;
    ::close(fd);
    if (!ok) return false;
  }
  return true;
}

}  // namespace sparselibrary
