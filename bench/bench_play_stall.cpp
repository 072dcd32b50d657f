// How long the player's calls hold their thread (the window's) on a sound server that stopped
// answering, and how long the next Play takes to refuse.
//
// A private PulseAudio server with a null sink "silent"; a forked child plays a 4 s tone through
// the application's player (ApplePlayer over AVAudioPlayer over PulseAudioPlayback) for 0.4 s,
// the server is stopped (SIGSTOP), and the child times one call: pause, a seek (setCurrentTime
// while playing) or stop; then a play() while the server is still stopped. A new server for each
// run (its stop and go on leave a backlog); runs of the three calls interleaved. The median and the
// largest of each are printed with the machine's load at the start and the end. A run the child
// does not finish within 40 s counts as 40 s.
//
// Usage: bench_play_stall [REPETITIONS]   (default 5)
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "audio/ApplePlayer.h"
#include "bench/Measuring.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/PulseServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr double kGiveUp = 40.0;

void writeTone(const std::string& path) {
  const uint32_t frames = 4 * kRate;
  std::string s = "RIFF";
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff)); };
  auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) s.push_back(char((v >> (8 * i)) & 0xff)); };
  put32(36 + frames * 2);
  s += "WAVEfmt ";
  put32(16), put16(1), put16(1), put32(kRate), put32(kRate * 2), put16(2), put16(16);
  s += "data";
  put32(frames * 2);
  for (uint32_t n = 0; n < frames; ++n)
    put16(uint16_t(int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * n / kRate)))));
  std::ofstream(path, std::ios::binary) << s;
}

enum Call { Pause, Seek, Stop, kCalls };
const char* kNames[kCalls] = {"pause", "seek", "stop"};

struct Times {
  double call = -1;  // seconds the call took
  double play = -1;  // and the play() after it, the server still stopped
};

// The child: plays, stops the server, times the call and the next play.
void run(pid_t server, const std::string& file, Call call, Times& t) {
  setenv("MURMELIO_AUDIO", "pulse", 1);
  auto player = ApplePlayer::create(file);
  if (!player->play()) return;
  RunLoop::main().runUntil([] { return false; }, 0.4);
  kill(server, SIGSTOP);
  RunLoop::main().runUntil([] { return false; }, 0.2);
  auto start = Clock::now();
  if (call == Pause) player->pause();
  else if (call == Seek) player->setCurrentTime(2.0);
  else player->stop();
  t.call = std::chrono::duration<double>(Clock::now() - start).count();
  RunLoop::main().runUntil([] { return false; }, 0.2);  // the call's events
  start = Clock::now();
  player->play();
  t.play = std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / ("bench-play-stall-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string file = (folder / "tone.wav").string();
  writeTone(file);
  const std::string load = loadAverage();
  std::vector<double> calls[kCalls], plays[kCalls];
  void* memory = mmap(nullptr, sizeof(Times), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 1;
  auto* shared = new (memory) Times{};
  for (int r = 0; r < repetitions; ++r) {
    for (int c = 0; c < kCalls; ++c) {
      const fs::path serverFolder = folder / ("server-" + std::to_string(r) + "-" + std::to_string(c));
      fs::create_directories(serverFolder);
      testsupport::PulseServer server(serverFolder);
      if (!server.running()) {
        std::fprintf(stderr, "no PulseAudio server could be started\n");
        return 1;
      }
      setenv("PULSE_SERVER", server.address().c_str(), 1);
      *shared = Times{};
      const pid_t child = fork();
      if (child == 0) {
        run(server.pid(), file, Call(c), *shared);
        _exit(0);
      }
      const auto deadline = Clock::now() + std::chrono::duration<double>(kGiveUp);
      bool done = false;
      while (!done && Clock::now() < deadline) {
        done = waitpid(child, nullptr, WNOHANG) == child;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!done) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
      kill(server.pid(), SIGCONT);
      calls[c].push_back(shared->call < 0 ? kGiveUp : shared->call);
      plays[c].push_back(shared->play < 0 ? kGiveUp : shared->play);
    }
  }
  std::printf("on a stopped sound server, median and largest of %d runs (load at start %s, at end %s)\n", repetitions,
              load.c_str(), loadAverage().c_str());
  for (int c = 0; c < kCalls; ++c)
    std::printf("  %-5s  %6.3f s  max %6.3f s    the next play() %6.4f s  max %6.4f s\n", kNames[c], median(calls[c]),
                *std::max_element(calls[c].begin(), calls[c].end()), median(plays[c]),
                *std::max_element(plays[c].begin(), plays[c].end()));
  munmap(shared, sizeof(Times));
  fs::remove_all(folder);
  return 0;
}
