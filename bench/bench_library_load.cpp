// Library load benchmark: a generated library of 10,000 short WAV recordings in 200 folders.
//  1. the launch load (every folder listed, every file's date read and sorted, its search entry
//     queued; durations are not read: the index's worker reads them later), printed beside
//     `find DIR -printf '%s %T@\n'` over the same tree, as a ratio;
//  2. reading all 10,000 durations through the duration source (the media layer's header probe),
//     on nodes that have not read them yet.
// Each figure is the median of several runs on a warm page cache.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/DurationSource.h"
#include "library/RecordsManager.h"
#include "platform/services/CSSearchableIndex.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 50;
constexpr int kRuns = 5;

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// 0.25 s of 8 kHz mono 16-bit silence.
std::string shortWav() {
  const uint32_t rate = 8000, frames = 2000, bytes = frames * 2;
  std::string s = "RIFF";
  put32(s, 36 + bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 1);
  put32(s, rate);
  put32(s, rate * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, bytes);
  s.append(bytes, '\0');
  return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/murmelio-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  setenv("MURMELIO_HOME", home.c_str(), 1);
  unsetenv("MURMELIO_CLOUD_DIR");

  const fs::path documents = RecordsManager::shared().documentRoot();
  const std::string wav = shortWav();
  for (int f = 0; f < kFolders; ++f) {
    fs::path folder = documents / ("Folder " + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      std::ofstream(folder / ("Take " + std::to_string(i) + ".wav"), std::ios::binary) << wav;
    }
  }
  const std::string findCommand = "find '" + documents.string() + "' -printf '%s %T@\\n' > /dev/null";
  if (std::system(findCommand.c_str()) != 0) return 1;  // warms the page cache

  std::vector<double> loads, finds, durations;
  size_t recordings = 0;
  for (int run = 0; run < kRuns; ++run) {
    RecordsManager::shared().resetForTesting();
    auto start = Clock::now();
    RecordsManager::shared().loadRecords();
    loads.push_back(seconds(Clock::now() - start));

    start = Clock::now();
    if (std::system(findCommand.c_str()) != 0) return 1;
    finds.push_back(seconds(Clock::now() - start));

    // Let the index's worker finish before the next figure, so it does not compete with it.
    CSSearchableIndex::defaultSearchableIndex().allIdentifiers();
    auto timeline = RecordsManager::shared().generateTimelineRecords();
    recordings = timeline.size();
    auto source = DurationSource::current();
    start = Clock::now();
    double total = 0;
    for (auto& item : timeline) total += source->durationOfFile(item->fullPath(), item->format());
    durations.push_back(seconds(Clock::now() - start));
    if (run == 0) std::printf("sum of durations: %.1f s (expected %.1f s)\n", total, recordings * 0.25);
  }

  const double load = median(loads), find = median(finds), duration = median(durations);
  std::printf("recordings: %zu in %d folders (median of %d runs)\n", recordings, kFolders, kRuns);
  std::printf("library load:   %8.1f ms\n", load * 1e3);
  std::printf("find -printf:   %8.1f ms\n", find * 1e3);
  std::printf("load / find:    %8.2f\n", load / find);
  std::printf("all durations:  %8.1f ms (%.1f us per file)\n", duration * 1e3, duration * 1e6 / recordings);

  RecordsManager::shared().resetForTesting();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
