// Decoding and resampling throughput of the media layer's decoder, side by side with the ffmpeg
// command doing the same work: a 10-minute stereo MP3 and M4A (44.1 kHz), made with ffmpeg in a
// temporary folder, decoded to 48 kHz stereo 32-bit float (`-ar 48000 -ac 2 -c:a pcm_f32le`, the
// samples thrown away). Both sides are timed the same way, as the work alone, in wall time and in
// CPU time (which a busy machine disturbs less): this process around open-and-read, ffmpeg as a
// whole process minus the same command on a 1 s file of the same codec (its start-up). Each figure
// is the median of several runs; printed as multiples of real time and their ratio.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Measuring.h"
#include "platform/media/AudioDecoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 600;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Cost {
  double wall = -1;
  double cpu = -1;  // user + system
};

// What one run of `argv` took; negative figures when it failed.
Cost timeProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return {secondsSince(start), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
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
  return timeProcess(argv).wall >= 0;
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
  std::printf("%-6s %11s %11s %7s | %11s %11s %7s\n", "file", "wall: ours", "ffmpeg", "ratio", "cpu: ours", "ffmpeg",
              "ratio");
  for (const auto& f : files) {
    const fs::path music = dir / (std::string("music.") + f.name);
    const fs::path second = dir / (std::string("second.") + f.name);
    if (!makeMusic(music, kSeconds, f.codec) || !makeMusic(second, 1, f.codec)) {
      std::fprintf(stderr, "cannot generate the %s files\n", f.name);
      continue;
    }
    std::vector<double> ours, oursCpu, theirs, theirsCpu, startup, startupCpu;
    double audio = 0;
    std::vector<float> block(4096 * 2);
    for (int run = 0; run < kRuns; ++run) {
      AudioDecoder decoder;
      const auto start = Clock::now();
      const double cpuStart = cpuSeconds();
      if (!decoder.open(music.string(), 48000, 2)) {
        std::fprintf(stderr, "cannot open %s: %s\n", music.c_str(), decoder.errorMessage().c_str());
        return 1;
      }
      uint64_t frames = 0;
      while (size_t n = decoder.read(block.data(), 4096)) frames += n;
      oursCpu.push_back(cpuSeconds() - cpuStart);
      ours.push_back(secondsSince(start));
      audio = double(frames) / 48000.0;
      const Cost whole = timeProcess(ffmpegDecode(music)), first = timeProcess(ffmpegDecode(second));
      theirs.push_back(whole.wall);
      theirsCpu.push_back(whole.cpu);
      startup.push_back(first.wall);
      startupCpu.push_back(first.cpu);
    }
    const double decoder = audio / median(ours), decoderCpu = audio / median(oursCpu);
    const double ffmpeg = (kSeconds - 1) / (median(theirs) - median(startup));
    const double ffmpegCpu = (kSeconds - 1) / (median(theirsCpu) - median(startupCpu));
    std::printf("%-6s %11.1f %11.1f %7.2f | %11.1f %11.1f %7.2f   (%.0f s of audio; ffmpeg start-up %.1f ms)\n",
                f.name, decoder, ffmpeg, decoder / ffmpeg, decoderCpu, ffmpegCpu, decoderCpu / ffmpegCpu, audio,
                1000 * median(startup));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
