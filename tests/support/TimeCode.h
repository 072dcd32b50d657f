#pragma once
// A time-coded signal for tests that record a sound source and must tell which moments of it a
// take holds: a tone whose pitch steps every quarter second (step k sounds 300 + 70 k Hz), so
// every stretch of a decoded take names the moment of the signal it came from. Written as a
// 48 kHz mono 16-bit WAV for a real-time player (paplay) to feed a null sink whose monitor is the
// recorder's source.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/WavHeader.h"

namespace testsupport {

constexpr double kCodeStep = 0.25;  // seconds per pitch
constexpr int kCodeSteps = 96;      // 24 s of signal
inline double codeFrequency(int step) { return 300.0 + 70.0 * step; }

inline void writeTimeCodeWav(const std::string& path) {
  constexpr uint32_t rate = 48000;
  const size_t frames = size_t(kCodeStep * kCodeSteps * rate);
  std::string s = wavheader::header(rate, 1, 16, 1, uint32_t(frames * 2));
  double phase = 0;  // continuous over the steps: no click at a change
  for (size_t n = 0; n < frames; ++n) {
    const int step = int(double(n) / rate / kCodeStep);
    phase += 2 * M_PI * codeFrequency(step) / rate;
    const auto v = int16_t(std::lround(0.5 * 32767 * std::sin(phase)));
    s.push_back(char(uint16_t(v) & 0xff));
    s.push_back(char(uint16_t(v) >> 8));
  }
  writeFile(path, s);
}

// A player of the sound server's (paplay, pacat) started with PULSE_SERVER=`server`, stdin from
// `input` when given; ended (SIGTERM) when it goes.
class ServerPlayer {
 public:
  ServerPlayer(const std::string& server, std::vector<std::string> args, const std::string& input = "") {
    const std::string serverEnv = "PULSE_SERVER=" + server;
    const char* home = getenv("HOME");
    std::vector<std::string> env{serverEnv, "PATH=/usr/bin:/bin", std::string("HOME=") + (home ? home : "/tmp")};
    // The client's runtime folder is the test process's (a PulseAudio client makes one in /tmp else).
    if (const char* runtime = getenv("PULSE_RUNTIME_PATH")) env.push_back(std::string("PULSE_RUNTIME_PATH=") + runtime);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServerPlayer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ServerPlayer(const ServerPlayer&) = delete;
  ServerPlayer& operator=(const ServerPlayer&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A plain capture stream (parec) of `source` into the WAV `path`: whatever it hears, a take's
// stream on the same source can, so on an input that hands a new stream its first audio late, its
// first audio is the earliest any new stream gets. It asks for 10 ms pieces: at the server's
// default, PipeWire's hands it two seconds at once. Ended by its reset (SIGTERM), its file complete.
inline std::unique_ptr<ServerPlayer> plainStream(const std::string& server, const std::string& source,
                                                 const std::string& path) {
  return std::make_unique<ServerPlayer>(
      server, std::vector<std::string>{"parec", "-d", source, "--latency-msec=10", "--rate=48000", "--channels=1",
                                       "--format=s16le", "--file-format=wav", path});
}

// The signal played into `sink` in real time, `milliseconds` ahead (100 unless told: no underrun on
// a loaded machine, mostly).
inline std::unique_ptr<ServerPlayer> feedSignal(const std::string& server, const std::string& sink,
                                                const std::string& wav, int milliseconds = 100) {
  return std::make_unique<ServerPlayer>(
      server, std::vector<std::string>{"paplay", "--latency-msec=" + std::to_string(milliseconds), "-d", sink, wav});
}

// Writes a 48 kHz mono 16-bit WAV's samples into a FIFO (a pipe source's) in real time, a piece of
// `milliseconds` (10 unless told) at a time, on a thread of its own for as long as it lives: a
// microphone-like input. What the reader has no room for is lost, as a microphone's would be.
class PipeFeed {
 public:
  PipeFeed(const std::string& wav, const std::string& fifo, int milliseconds = 10) {
    const std::string bytes = readFile(wav);
    fd_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || bytes.size() <= 44 || milliseconds <= 0) return;
    thread_ = std::thread([this, data = bytes.substr(44), milliseconds] {
      const size_t piece = size_t(48 * milliseconds) * 2;
      auto next = std::chrono::steady_clock::now();
      for (size_t at = 0; at < data.size() && !stop_; at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        [[maybe_unused]] const ssize_t written = ::write(fd_, data.data() + at, n);  // full: lost
        next += std::chrono::milliseconds(milliseconds);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~PipeFeed() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  bool started() const { return thread_.joinable(); }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Silence played into `sink` at 50 ms of latency for as long as it lives. A null sink with nothing
// to play renders in blocks of seconds, and a player that joins it is heard only after the block
// in progress: with this one playing, the sink runs in pieces of milliseconds all the time.
inline std::unique_ptr<ServerPlayer> keepSinkRunning(const std::string& server, const std::string& sink) {
  return std::make_unique<ServerPlayer>(
      server, std::vector<std::string>{"pacat", "--playback", "--latency-msec=50", "-d", sink}, "/dev/zero");
}

// What a take holds of the signal, read back from its decoded audio.
struct TimeCodeReading {
  bool ok = false;
  double length = 0;     // seconds of the take
  double junction = 0;   // take time of the largest jump of the signal (the pause), 0 without one
  double jumpSteps = 0;  // how many steps the signal jumps there (1 is no jump)
  double firstOffset = 0;   // signal time minus take time before the junction (NaN when not read)
  double secondOffset = 0;  // and after it
  // Whether the part before the junction was read: a part shorter than about a step holds no
  // change of step to tell its time by (an input that joins late may deliver just before a pause).
  // `ok` stands on the last part alone.
  bool firstRead = false;
  double longestSilence = 0;  // seconds of the longest stretch that holds none of the signal
  double silenceAt = -1;      // take time where it starts
};

// Steps of the signal found in windows of 40 ms every 10 ms; a window that holds no tone is -1.
inline std::vector<int> codeSteps(const Decoded& d, std::vector<double>* centres) {
  std::vector<int> steps;
  for (double at = 0; at + 0.04 <= d.seconds(); at += 0.01) {
    int best = -1;
    double level = 0.05;
    for (int k = 0; k < kCodeSteps; ++k)
      if (double l = levelOf(d, codeFrequency(k), at, at + 0.04); l > level) level = l, best = k;
    steps.push_back(best);
    centres->push_back(at + 0.02);
  }
  return steps;
}

// The signal time of a stretch: every change from step k to k + 1 between two windows marks the
// signal time (k + 1) quarter seconds; the median over the stretch's changes.
inline bool offsetOf(const std::vector<int>& steps, const std::vector<double>& centres, size_t from, size_t to,
                     double* offset) {
  std::vector<double> marks;
  for (size_t i = from + 1; i < to; ++i)
    if (steps[i - 1] >= 0 && steps[i] == steps[i - 1] + 1)
      marks.push_back(kCodeStep * steps[i] - (centres[i - 1] + centres[i]) / 2);
  if (marks.empty()) return false;
  std::nth_element(marks.begin(), marks.begin() + long(marks.size() / 2), marks.end());
  *offset = marks[marks.size() / 2];
  return true;
}

inline TimeCodeReading readTimeCode(const std::string& path) {
  TimeCodeReading r;
  const Decoded d = decode(path);
  if (!d.ok || d.mono.empty()) return r;
  r.length = d.seconds();
  std::vector<double> centres;
  const std::vector<int> steps = codeSteps(d, &centres);
  // The largest jump between two windows with a tone, forward or back.
  size_t junction = 0;
  int jump = 1, previous = -1;
  size_t previousAt = 0, silentFrom = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] < 0) {
      if (i == 0 || steps[i - 1] >= 0) silentFrom = i;
      // Windows every 10 ms, 40 ms long: a run of n silent ones is about (n - 3) * 10 ms of nothing.
      if (double s = (double(i - silentFrom) - 2) * 0.01; s > r.longestSilence) {
        r.longestSilence = s;
        r.silenceAt = centres[silentFrom];
      }
      continue;
    }
    if (previous >= 0 && std::abs(steps[i] - previous) > std::abs(jump)) {
      jump = steps[i] - previous;
      junction = i;
      r.junction = (centres[previousAt] + centres[i]) / 2;
    }
    previous = steps[i];
    previousAt = i;
  }
  r.jumpSteps = jump;
  if (junction == 0) {
    r.ok = r.firstRead = offsetOf(steps, centres, 0, steps.size(), &r.firstOffset);
    r.secondOffset = r.firstOffset;
    return r;
  }
  r.firstRead = offsetOf(steps, centres, 0, junction, &r.firstOffset);
  if (!r.firstRead) r.firstOffset = std::nan("");
  r.ok = offsetOf(steps, centres, junction, steps.size(), &r.secondOffset);
  return r;
}

// The signal time at a take's start: its first part's offset or, where that part was too short to
// read, the last part's less the time between the pause's presses (the feed runs in real time, so
// this is as exact as the take's pause and resume edges, 0.1 s).
inline double startOffset(const TimeCodeReading& r, double paused) {
  return r.firstRead ? r.firstOffset : r.secondOffset - paused;
}

}  // namespace testsupport
