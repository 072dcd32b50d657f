// Decoding and resampling throughput of the media layer's decoder, side by side with the ffmpeg
// command doing the same work: a 10-minute stereo MP3 and M4A (44.1 kHz), made with ffmpeg in a
// temporary folder, decoded to 48 kHz stereo 32-bit float (`-ar 48000 -ac 2 -c:a pcm_f32le`, the
// samples thrown away). Both sides are timed the same way, as wall time of the work alone: this
// process around open-and-read, ffmpeg as a whole process minus the same command on a 1 s file of
// the same codec (its start-up). Each figure is the median of several runs; printed as multiples
// of real time and their ratio.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/AudioDecoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 600;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall seconds of one run of `argv`; negative when it failed.
double timeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return secondsSince(start);
}

bool makeMusic(const fs::path& path, int seconds, const std::string& codec) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + d, "-f", "lavfi", "-i",
                                   "anoisesrc=d=" + d + ":c=pink:r=44100:a=0.1", "-filter_complex",
                                   "amerge=inputs=2", "-ac", "2", "-c:a"};
  for (size_t at = 0, next; at <= codec.size(); at = next + 1) {  // codec and its options, split at spaces
    next = codec.find(' ', at);
    if (next == std::string::npos) next = codec.size();
    argv.push_back(codec.substr(at, next - at));
  }
  argv.push_back(path.string());
  return timeProcess(argv) >= 0;
}

std::vector<std::string> ffmpegDecode(const fs::path& path) {
  return {"ffmpeg", "-v", "error", "-nostdin", "-i", path.string(), "-ar", "48000", "-ac", "2",
          "-c:a", "pcm_f32le", "-f", "null", "-"};
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-decode-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct File {
    const char* name;
    const char* codec;
  } files[] = {{"mp3", "libmp3lame -b:a 192k"}, {"m4a", "aac -b:a 128k"}};

  std::printf("Decoding to 48 kHz stereo float (x real time, median of %d runs; ffmpeg's start-up taken out)\n",
              kRuns);
  std::printf("%-6s %14s %14s %8s\n", "file", "decoder x rt", "ffmpeg x rt", "ratio");
  for (const auto& f : files) {
    const fs::path music = dir / (std::string("music.") + f.name);
    const fs::path second = dir / (std::string("second.") + f.name);
    if (!makeMusic(music, kSeconds, f.codec) || !makeMusic(second, 1, f.codec)) {
      std::fprintf(stderr, "cannot generate the %s files\n", f.name);
      continue;
    }
    std::vector<double> ours, theirs, startup;
    double audio = 0;
    std::vector<float> block(4096 * 2);
    for (int run = 0; run < kRuns; ++run) {
      AudioDecoder decoder;
      const auto start = Clock::now();
      if (!decoder.open(music.string(), 48000, 2)) {
        std::fprintf(stderr, "cannot open %s: %s\n", music.c_str(), decoder.errorMessage().c_str());
        return 1;
      }
      uint64_t frames = 0;
      while (size_t n = decoder.read(block.data(), 4096)) frames += n;
      ours.push_back(secondsSince(start));
      audio = double(frames) / 48000.0;
      theirs.push_back(timeProcess(ffmpegDecode(music)));
      startup.push_back(timeProcess(ffmpegDecode(second)));
    }
    const double decoder = audio / median(ours);
    const double ffmpeg = (kSeconds - 1) / (median(theirs) - median(startup));
    std::printf("%-6s %14.1f %14.1f %8.2f   (%.0f s of audio; ffmpeg start-up %.1f ms)\n", f.name, decoder, ffmpeg,
                decoder / ffmpeg, audio, 1000 * median(startup));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
