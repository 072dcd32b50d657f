// CPU cost of playback: each player plays a ten-minute mono file to its end on the virtual sink
// (the main loop on a virtual clock, so only the work is timed), at rate 1.0 and 2.0; the process
// CPU time is set against the seconds of audio (× real time) and against the ffmpeg command
// decoding the same file to null. The ratio is the player's CPU over the decode's.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/AMRPlayer.h"
#include "audio/AmrNbEncoder.h"
#include "audio/ApplePlayer.h"
#include "bench/Measuring.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr double kSeconds = 600;  // long enough that the ffmpeg command's start-up does not count

double childrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool writeAmr(const std::filesystem::path& path) {
  AmrNbEncoder encoder;
  if (!encoder.open()) return false;
  encoder.setMode(7);
  std::ofstream out(path, std::ios::binary);
  out.write(AmrNbEncoder::kMagic, AmrNbEncoder::kMagicSize);
  int16_t samples[AmrNbEncoder::kFrameSamples];
  uint8_t frame[AmrNbEncoder::kMaxFrameBytes];
  uint64_t n = 0;
  for (int f = 0; f < int(kSeconds * 50); ++f) {
    for (auto& s : samples) s = int16_t(12000 * std::sin(2 * M_PI * 440 * double(n++) / 8000));
    int bytes = encoder.encodeFrame(samples, frame);
    if (bytes > 0) out.write(reinterpret_cast<char*>(frame), bytes);
  }
  return bool(out);
}

class Done : public PlayerDelegate {
 public:
  bool finished = false;
  void playerDidFinishPlaying(Player*, bool) override { finished = true; }
};

// CPU seconds to play the file to its end at `rate`; negative when it would not play.
double playCpu(const std::string& path, bool amr, float rate) {
  std::shared_ptr<Player> player = amr ? std::shared_ptr<Player>(AMRPlayer::create(path)) : ApplePlayer::create(path);
  auto done = std::make_shared<Done>();
  player->setDelegate(done);
  player->setRate(rate);
  const double start = cpuSeconds();
  if (!player->play()) return -1;
  const double limit = RunLoop::main().now() + kSeconds / rate + 5;
  while (!done->finished && RunLoop::main().now() < limit) RunLoop::main().advance(0.01);
  const double used = cpuSeconds() - start;
  player->stop();
  return done->finished ? used : -1;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  setenv("MURMELIO_AUDIO", "virtual", 1);
  av_log_set_level(AV_LOG_ERROR);  // the MP3 decoder's timestamp notes are not errors
  RunLoop::main().resetForTesting(true);
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-player-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string tone = "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + std::to_string(int(kSeconds)) + "\"";
  struct File {
    const char* name;
    const char* make;  // ffmpeg encoder options; null: written by the AMR encoder
  } files[] = {{"speech.mp3", "-ac 1 -c:a libmp3lame -b:a 64k"}, {"speech.m4a", "-ac 1 -c:a aac -b:a 64k"}, {"speech.amr", nullptr}};

  std::printf("%-11s %5s %12s %12s %8s\n", "file", "rate", "player x rt", "ffmpeg x rt", "ratio");
  for (const auto& f : files) {
    const fs::path path = dir / f.name;
    bool made = f.make ? run("ffmpeg -v error -y " + tone + " " + f.make + " " + path.string()) : writeAmr(path);
    if (!made) {
      std::fprintf(stderr, "cannot make %s\n", f.name);
      continue;
    }
    const double before = childrenCpu();
    run("ffmpeg -v error -i " + path.string() + " -f null -");
    const double decode = childrenCpu() - before;
    for (float rate : {1.0f, 2.0f}) {
      const double cpu = playCpu(path.string(), !f.make, rate);
      if (cpu < 0) {
        std::printf("%-11s %5.1f   did not play to its end\n", f.name, rate);
        continue;
      }
      std::printf("%-11s %5.1f %12.0f %12.0f %8.2f\n", f.name, rate, kSeconds / cpu, kSeconds / decode, cpu / decode);
    }
  }
  fs::remove_all(dir);
  return 0;
}
