#pragma once
// Shared pieces of every test executable.
//
// Before each test the environment is pinned: MURMELIO_HOME is a fresh temporary folder, the time
// zone is UTC, the main loop runs on a virtual clock starting at 0, "now" is
// kPinnedNow + the virtual clock, and random numbers come from a fixed sequence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// 2026-03-14 10:15:42 UTC, a Saturday.
inline constexpr double kPinnedNow = 1773483342.0;

// The current test's MURMELIO_HOME.
std::filesystem::path home();

// A temporary folder removed (with its content) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& content);
// The bytes of a 16-bit PCM WAV of the interleaved `samples`, written byte by byte so that no reader
// under test is also the writer. `declaredFrames` > 0 makes the header claim that many frames whatever
// the data holds (a cut-off file).
std::string pcmWav(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples, uint32_t declaredFrames = 0);
// A mono WAV of `frames` frames of silence.
std::string silentWav(uint32_t rate, uint32_t frames);
std::string readFile(const std::filesystem::path& path);

// Runs the main loop until `done` holds; fails the test after `seconds` of real time.
void runMainUntil(const std::function<bool()>& done, double seconds = 10.0);

}  // namespace testsupport
