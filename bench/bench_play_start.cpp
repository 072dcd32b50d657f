// Time from the start of playback to the first audible sample, ours next to `ffplay -nodisp` on the
// same file and the same sink.
//
// A private PulseAudio server with a null sink "silent" (the default output); this program records
// the sink's monitor in pieces of 10 ms and stamps each piece as it arrives. Both sides are whole
// processes started the same way: ours is this program run again as a child that plays the file
// through the application's player (ApplePlayer over AVAudioPlayer over PulseAudioPlayback, opened
// ahead as the shared player does when it shows an item, then played); the anchor is
// `ffplay -nodisp -autoexit` on the same file. The figure is the time from the spawn to the arrival
// of the first piece louder than -26 dBFS; for ours also from the call to play() (its child writes
// that moment down). Runs are interleaved (ours, ffplay, ours, ...); the machine's load is printed at
// the start and the end.
//
// Usage: bench_play_start [REPETITIONS]   (default 7)
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/ApplePlayer.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/PulseServer.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void writeTone(const std::string& path) {
  const uint32_t frames = kRate;  // 1 s of 440 Hz
  std::string s = "RIFF";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff)); };
  auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) s.push_back(char((v >> (8 * i)) & 0xff)); };
  put32(36 + frames * 2);
  s += "WAVEfmt ";
  put32(16), put16(1), put16(1), put32(kRate), put32(kRate * 2), put16(2), put16(16);
  s += "data";
  put32(frames * 2);
  for (uint32_t n = 0; n < frames; ++n) put16(uint16_t(int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * n / kRate)))));
  std::ofstream(path, std::ios::binary) << s;
}

// The monitor: the loudest sample of every 10 ms piece and when it arrived.
class Monitor {
 public:
  bool start(const std::string& server) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kRate / 100 * sizeof(float)};
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "bench", PA_STREAM_RECORD, "silent.monitor", "monitor", &spec, nullptr,
                            &attr, &error);
    if (!stream_) {
      std::fprintf(stderr, "monitor: %s\n", pa_strerror(error));
      return false;
    }
    thread_ = std::thread([this] {
      std::vector<float> block(kRate / 100);
      while (!stop_) {
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), nullptr) < 0) break;
        float peak = 0;
        for (float v : block) peak = std::max(peak, std::fabs(v));
        std::lock_guard lock(mutex_);
        pieces_.push_back({Clock::now(), peak});
      }
    });
    return true;
  }
  ~Monitor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  // The arrival of the first loud piece after `from`, waiting up to `seconds`.
  std::optional<Clock::time_point> firstLoudAfter(Clock::time_point from, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& p : pieces_)
          if (p.at > from && p.peak > 0.05f) return p.at;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  // Waits until the last `seconds` were quiet.
  void waitForQuiet(double seconds) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mutex_);
        const size_t n = size_t(seconds * 100);
        if (pieces_.size() >= n &&
            std::all_of(pieces_.end() - long(n), pieces_.end(), [](const Piece& p) { return p.peak < 0.01f; }))
          return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  struct Piece {
    Clock::time_point at;
    float peak;
  };
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Piece> pieces_;
};

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The child of our side: opens the player ahead, plays, notes the moment of play() in `note`.
int playOurs(const std::string& file, const std::string& note) {
  setenv("MURMELIO_AUDIO", "pulse", 1);
  auto player = ApplePlayer::create(file);
  player->prepareToPlay();
  const auto pressed = Clock::now();
  if (!player->play()) return 1;
  std::ofstream(note) << std::chrono::duration_cast<std::chrono::nanoseconds>(pressed.time_since_epoch()).count();
  RunLoop::main().runUntil([] { return false; }, 3.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") return playOurs(argv[2], argv[3]);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path folder = fs::temp_directory_path() / ("bench-play-start-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "tone.wav").string(), note = (folder / "pressed").string();
  writeTone(file);
  const std::string load = loadAverage();
  {
    testsupport::PulseServer server(folder);
    if (!server.running()) {
      std::fprintf(stderr, "no PulseAudio server could be started\n");
      return 1;
    }
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    Monitor monitor;
    if (!monitor.start(server.address())) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the idle sink's block
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> oursSpawn, oursPress, ffplaySpawn;
    auto since = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (int r = 0; r < repetitions; ++r) {
      for (int side = 0; side < 2; ++side) {
        fs::remove(note);
        const auto spawned = Clock::now();
        const pid_t pid = side == 0 ? spawn({self, "--ours", file, note})
                                    : spawn({"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", file});
        const auto heard = monitor.firstLoudAfter(spawned, 10.0);
        end(pid);
        if (!heard) {
          std::fprintf(stderr, "%s: nothing heard\n", side == 0 ? "ours" : "ffplay");
          continue;
        }
        if (side == 0) {
          oursSpawn.push_back(since(spawned, *heard));
          std::ifstream in(note);
          long long ns = 0;
          if (in >> ns) oursPress.push_back(since(Clock::time_point(std::chrono::nanoseconds(ns)), *heard));
        } else {
          ffplaySpawn.push_back(since(spawned, *heard));
        }
        monitor.waitForQuiet(0.3);
      }
    }
    std::printf("first audible sample, median of %d interleaved runs (load at start %s, at end %s)\n", repetitions,
                load.c_str(), loadAverage().c_str());
    std::printf("  ours   from spawn %6.3f s   from play() %6.3f s\n", median(oursSpawn), median(oursPress));
    std::printf("  ffplay from spawn %6.3f s\n", median(ffplaySpawn));
  }
  fs::remove_all(folder);
  return 0;
}
