// How long Stop takes when the take's file writes stall across it, as a slow disk, a USB stick or
// a network home does, next to Stop without a stall.
//
// A private PulseAudio server: a null sink "bench" that a player keeps fed with silence at 50 ms of
// latency, its monitor the recorders' source. In a child (libpulse does not survive a fork), each
// repetition records a WAV take of 2 s through the application's path (Recorder over the audio
// queue over PulseAudioCapture); with the stall, the capture's delivery to the take waits 0.6 s
// from 0.1 s before Stop. The figure is the wall-clock time of Recorder::stop(), median and
// largest of the repetitions.
//
// Usage: bench_record_stop_stall [REPETITIONS]   (default 5)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "bench/Measuring.h"
#include "platform/media/CaptureHooks.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseServer.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMaxRuns = 20;
struct Figures {
  bool ok = false;
  int runs = 0;
  double stop[2][kMaxRuns] = {};  // [without, with the stall]
};

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

Figures measure(const std::string& server, const fs::path& folder, int runs) {
  Figures f;
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
  sleepSeconds(1.0);
  // With the stall, the take's delivery waits 0.6 s from 1.9 s after its stream opened.
  auto stall = std::make_shared<CaptureHooks>();
  stall->stallAfterSeconds = 1.9;
  stall->stallSeconds = 0.6;
  for (int i = 0; i < runs; ++i) {
    for (int stalled = 0; stalled < 2; ++stalled) {
      PulseAudioInputDevice::setPreferredSource("bench.monitor", stalled ? stall : nullptr);
      auto recorder = Recorder::createInstanceWithPath(folder.string(), 7);
      recorder->prepareToRecord();
      recorder->record();
      sleepSeconds(2.0);
      const auto before = Clock::now();
      recorder->stop();
      f.stop[stalled][i] = std::chrono::duration<double>(Clock::now() - before).count();
      if (recorder->isFailed()) return f;
      fs::remove(recorder->recordURL());
      sleepSeconds(0.7);  // the stall is over
    }
  }
  f.runs = runs;
  f.ok = true;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 5, 1, kMaxRuns);
  const fs::path home = fs::temp_directory_path() / ("murmelio-bench-stall-" + std::to_string(getpid()));
  fs::create_directories(home / "server");
  fs::create_directories(home / "takes");
  setenv("MURMELIO_HOME", home.c_str(), 1);
  int status = 1;
  {
    testsupport::PulseServer server(home / "server", {"module-null-sink sink_name=bench rate=48000 channels=2"});
    if (!server.running()) {
      std::fprintf(stderr, "no PulseAudio server could be started (pulseaudio -n)\n");
    } else {
      // The sink runs in pieces of milliseconds, as one that plays does.
      const std::string env = "PULSE_SERVER=" + server.address();
      std::vector<std::string> args{"pacat", "--playback", "--latency-msec=50", "-d", "bench", "/dev/zero"};
      std::vector<char*> argvp;
      for (auto& a : args) argvp.push_back(a.data());
      argvp.push_back(nullptr);
      std::vector<std::string> envs{env, "PATH=/usr/bin:/bin", "HOME=" + home.string()};
      std::vector<char*> envp;
      for (auto& e : envs) envp.push_back(e.data());
      envp.push_back(nullptr);
      pid_t player = -1;
      posix_spawnp(&player, "pacat", nullptr, nullptr, argvp.data(), envp.data());
      sleepSeconds(0.5);
      const Figures f =
          testsupport::resultOfChild([&] { return measure(server.address(), home / "takes", runs); }).value_or(Figures{});
      if (player > 0) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
      }
      if (f.ok) {
        std::printf("Recorder::stop() of a 2 s WAV take from a PulseAudio monitor, %d repetitions (seconds)\n", f.runs);
        const char* names[2] = {"no stall", "writes stalled 0.6 s from 0.1 s before Stop"};
        for (int s = 0; s < 2; ++s) {
          std::vector<double> v(f.stop[s], f.stop[s] + f.runs);
          std::printf("%-45s median %.3f  largest %.3f\n", names[s], median(v), *std::max_element(v.begin(), v.end()));
        }
        status = 0;
      } else {
        std::fprintf(stderr, "the takes failed\n");
      }
    }
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}
