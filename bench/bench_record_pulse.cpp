// CPU cost of recording from a PulseAudio source, next to `ffmpeg -f pulse` recording the same
// source with the same codec into the same kind of file.
//
// The benchmark starts a private PulseAudio server with two inputs, each the default source in turn,
// both delivering audio in real time the way a microphone does:
//  - plain: the server's sine source "sine" (44.1 kHz mono, the server's default rate), the simplest
//    input there is: ffmpeg does almost nothing on it, so whatever fixed cost a recorder has shows.
//    It is the server's only input that is not a monitor, so the application asks for no choice;
//  - monitor: the monitor of a null sink "bench" (48 kHz stereo) that a 440 Hz sine plays into.
// Both sides run as whole processes. Ours is this program run again as a child that records through
// the application's own path (Recorder over the audio queue over PulseAudioCapture, the main run
// loop running with a delegate that reads each status the recorder tells it as the recording
// panel does, nothing drawn). The anchor is ffmpeg reading the same source with the same
// sample rate and channels.
//
// Each repetition is a pair run at the same time: ours and ffmpeg start together (which one is
// started first alternates), and once ours says its take runs and both have had time to settle
// (the null sink's monitor starts delivering only a second or two after a stream connects), the
// CPU time of every thread of both processes is read from /proc at the start and the end of one
// steady window. The figure is CPU milliseconds per second of that window, which is a second of
// audio for both: start-up, the end of the take and filing it are outside it on both sides, and
// both sides see the same load. Whole-process CPU (from the start to the exit, per second of
// audio) is printed beside it. The table gives the medians of the pairs and the spread of the
// ratios.
//
// The anchor stamps its audio by the samples it counted (asetpts=N/SR/TB), as ours does: the
// stamps ffmpeg takes from a PulseAudio source can step back, and its MP3 and ADTS muxers then
// refuse every later packet (and log each), which would leave it a file of nothing and a cost that
// is not a recorder's.
//
// AMR: this ffmpeg has no AMR-NB encoder, so its side is ffmpeg recording the source resampled to
// 8 kHz mono 16-bit, plus opencore-amr encoding a second of 8 kHz audio in this process.
//
// With --window, ours is the whole application with its window open on a private X server (Xvfb):
// the child launches the application as the program does (its main screen, the library of a fresh
// home, the recording format set in its settings) and records through the recording panel, which
// draws the running time and the level meter; the anchor is the same ffmpeg.
//
// Usage: bench_record_pulse [--window] [--input plain|monitor] [WINDOW_SECONDS [REPETITIONS [FORMAT...]]]
// (defaults: both inputs, a table each, 10 s, 3, all formats)
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "audio/Recorder.h"
#include "audio/RecorderDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PulseAudioDevices.h"
#include "platform/render/ViewRenderer.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIApplication.h"
#include "screens/RecordViewController.h"
#include "shell/AppDelegate.h"
#include "tests/support/PulseServer.h"
#include "tests/support/XvfbServer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Seconds from ours saying its take runs to the start of the measured window, and after its end
// until the takes end.
constexpr double kSettleSeconds = 3.0;
constexpr double kTailSeconds = 1.0;

// A source both sides record from, and the rate and channels both take from it.
struct Input {
  const char* name;
  const char* source;  // its PulseAudio name
  int rate;
  int channels;
  const char* description;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all{
      {"plain", "sine", 44100, 1, "a sine source (440 Hz, 44100 Hz, 1 channel)"},
      {"monitor", "bench.monitor", 48000, 2, "a null sink's monitor (440 Hz sine, 48000 Hz, 2 channels)"},
  };
  return all;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double steadySeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A child process started with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string text;  // what it printed so far
  double cpu = -1;   // CPU seconds of the whole process (user + system, every thread), once reaped
};

Child spawnChild(const std::vector<std::string>& argv) {
  Child child;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return child;
  }
  child.pid = pid;
  child.out = out[0];
  return child;
}

// Reads the child's output until it holds `line` or `timeout` seconds passed; whether it does.
bool awaitLine(Child& child, const std::string& line, double timeout) {
  const double end = steadySeconds() + timeout;
  while (child.text.find(line) == std::string::npos) {
    const double left = end - steadySeconds();
    if (child.out < 0 || left <= 0) return false;
    pollfd fd{child.out, POLLIN, 0};
    if (poll(&fd, 1, int(std::ceil(left * 1000))) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(child.out, chunk, sizeof chunk);
    if (n <= 0) {
      close(child.out);
      child.out = -1;
      return child.text.find(line) != std::string::npos;
    }
    child.text.append(chunk, size_t(n));
  }
  return true;
}

// Reads the rest of the output and reaps the child; false unless it exited with status 0.
bool finishChild(Child& child) {
  if (child.pid < 0) return false;
  if (child.out >= 0) {
    char chunk[256];
    ssize_t n;
    while ((n = read(child.out, chunk, sizeof chunk)) > 0) child.text.append(chunk, size_t(n));
    close(child.out);
    child.out = -1;
  }
  int status = 0;
  rusage usage{};
  const bool reaped = wait4(child.pid, &status, 0, &usage) == child.pid;
  child.pid = -1;
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  child.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return true;
}

bool runChild(const std::vector<std::string>& argv) {
  Child child = spawnChild(argv);
  return finishChild(child);
}

// CPU nanoseconds each thread of a live process has run so far (the scheduler's own account,
// finer than the clock ticks of /proc/PID/stat), by thread id.
std::map<long, double> threadCpu(pid_t pid) {
  std::map<long, double> threads;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(entry.path() / "schedstat");
    double ns = 0;
    if (in >> ns) threads[std::atol(entry.path().filename().c_str())] = ns;
  }
  return threads;
}

// CPU seconds the process's threads ran between two readings (a thread started in between counts
// from its start).
double cpuBetween(const std::map<long, double>& before, const std::map<long, double>& after) {
  double ns = 0;
  for (const auto& [tid, at] : after) {
    auto it = before.find(tid);
    ns += at - (it == before.end() ? 0 : it->second);
  }
  return ns * 1e-9;
}

// --- Our side: the child ---

// Reads every status the way the recording panel does, and draws nothing.
class StatusReader : public RecorderDelegate {
 public:
  void recorderNeedUpdateStatus(Recorder& recorder) override {
    sink_ = recorder.currentTime() + recorder.averagePower();
    ++ticks_;
  }
  volatile float sink_ = 0;
  long ticks_ = 0;
};

// Records `seconds` in `format` into `folder` from the server's default source; prints "recording"
// once the take runs, then the seconds of audio the server delivered to the take, its sample rate
// and its channels.
int recordChild(int format, double seconds, const std::string& folder) {
  RunLoop& loop = RunLoop::main();
  auto delegate = std::make_shared<StatusReader>();
  auto recorder = Recorder::createInstanceWithPath(folder, format);
  recorder->setDelegate(delegate);
  const uint64_t before = PulseAudioCapture::framesReceived();
  recorder->record();
  if (recorder->isFailed()) return 2;
  std::printf("recording\n");
  std::fflush(stdout);
  loop.schedule(seconds, 0, [&] {
    recorder->stop();
    loop.stop();
  });
  loop.run();
  const double audio = double(PulseAudioCapture::framesReceived() - before) / recorder->sampleRate();
  std::printf("%.6f %.0f %u\n", audio, recorder->sampleRate(), recorder->inputNumberOfChannels());
  std::error_code ec;
  fs::remove(recorder->recordURL(), ec);
  return recorder->isFailed() ? 3 : 0;
}

// The same take through the whole application with its window open: launched as the program
// launches it, the take started and stopped through the recording panel once the library is there.
int recordWindowChild(int format, double seconds) {
  static const char* const kFormatNames[] = {"MP3", "M4A", "AAC", "MP4", "CAF", "AIFC", "AIFF", "WAV", "AMR"};
  if (format < 0 || format > 8) return 2;
  RunLoop& loop = RunLoop::main();
  ViewRenderer::installDesktopServices();
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string(kFormatNames[format])), "RecordingFormat");
  NSUserDefaults::standardUserDefaults().setBool(true, "ThemeDidPrompt");
  WindowHost host("Murmelio", WindowHost::kDefaultSize);
  std::string error;
  if (!host.open(&error)) {
    std::fprintf(stderr, "could not open the window: %s\n", error.c_str());
    return 2;
  }
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::shared().setDelegate(delegate);
  UIApplication::shared().launch();
  host.setWindow(delegate->window());
  std::shared_ptr<RecordViewController> panel;
  uint64_t before = 0;
  double rate = 0;
  unsigned channels = 0;
  int status = 4;  // the take never started
  RunLoop::TimerId poll = 0;
  poll = loop.schedule(0.05, 0.05, [&] {
    RecordViewController* target = RecordViewController::crashTarget();
    if (!target || !delegate->isLoaded() || panel) return;
    loop.cancel(poll);
    panel = std::static_pointer_cast<RecordViewController>(target->shared_from_this());
    before = PulseAudioCapture::framesReceived();
    panel->startRecord();
    std::printf("recording\n");
    std::fflush(stdout);
    loop.schedule(seconds, 0, [&] {
      if (panel->isRecording()) {
        rate = panel->recorder()->sampleRate();
        channels = panel->recorder()->inputNumberOfChannels();
        status = 0;
      }
      const double audio = rate > 0 ? double(PulseAudioCapture::framesReceived() - before) / rate : 0;
      std::printf("%.6f %.0f %u\n", audio, rate, channels);
      panel->stopRecord();
      // The take is filed from the main queue; the loop ends once that ran.
      loop.schedule(0.2, 0, [&] { loop.stop(); });
    });
  });
  host.run();
  delegate->shutdown();
  host.setWindow(nullptr);
  return status;
}

// --- The anchor ---

struct Format {
  const char* name;
  int setting;                       // the recording format setting
  std::vector<std::string> ffmpeg;   // codec and container of the ffmpeg side
  const char* extension;
};

const std::vector<Format>& formats() {
  static const std::vector<Format> all{
      {"MP3", 0, {"-c:a", "libmp3lame", "-b:a", "192k", "-compression_level", "7", "-f", "mp3"}, "mp3"},
      {"M4A", 1, {"-c:a", "aac", "-b:a", "128k", "-f", "ipod"}, "m4a"},
      {"AAC", 2, {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}, "aac"},
      {"MP4", 3, {"-c:a", "aac", "-b:a", "128k", "-f", "mp4"}, "mp4"},
      {"CAF", 4, {"-c:a", "alac", "-f", "caf"}, "caf"},
      {"AIFC", 5, {"-c:a", "adpcm_ima_qt", "-f", "aiff"}, "aifc"},
      {"AIFF", 6, {"-c:a", "pcm_s32be", "-f", "aiff"}, "aiff"},
      {"WAV", 7, {"-c:a", "pcm_s32le", "-f", "wav"}, "wav"},
      {"AMR", 8, {"-ar", "8000", "-ac", "1", "-c:a", "pcm_s16le", "-f", "s16le"}, "raw"},
  };
  return all;
}

// opencore-amr alone: CPU seconds per second of 8 kHz audio (a 440 Hz tone), median of 5.
double amrEncodeCpuPerSecond() {
  constexpr double kSeconds = 10;
  std::vector<int16_t> samples(size_t(8000 * kSeconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = int16_t(16000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 8000));
  std::vector<double> runs;
  uint8_t out[AmrNbEncoder::kMaxFrameBytes];
  for (int run = 0; run < 5; ++run) {
    AmrNbEncoder encoder;
    if (!encoder.open()) return NAN;
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    for (size_t at = 0; at + AmrNbEncoder::kFrameSamples <= samples.size(); at += AmrNbEncoder::kFrameSamples)
      encoder.encodeFrame(samples.data() + at, out);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    runs.push_back(double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9);
  }
  return median(runs) / kSeconds;
}

// Ours for `seconds`: a take that starts when the child says "recording".
Child startOurs(const std::string& self, const Format& f, double seconds, const fs::path& folder, bool window) {
  return window ? spawnChild({self, "--record-window", std::to_string(f.setting), std::to_string(seconds)})
                : spawnChild({self, "--record", std::to_string(f.setting), std::to_string(seconds), folder.string()});
}

// Seconds of audio ours recorded, after checking it took the source's rate and channels; -1 when
// it did not.
double oursAudio(const Child& child, const Input& input) {
  const size_t at = child.text.find("recording\n");
  double audio = 0, rate = 0;
  unsigned channels = 0;
  if (at == std::string::npos ||
      std::sscanf(child.text.c_str() + at + 10, "%lf %lf %u", &audio, &rate, &channels) != 3)
    return -1;
  if (rate != input.rate || channels != unsigned(input.channels)) {
    std::fprintf(stderr, "the recorder took %.0f Hz, %u channels; the source has %d Hz, %d\n", rate, channels,
                 input.rate, input.channels);
    return -1;
  }
  return audio;
}

Child startAnchor(const Format& f, const Input& input, double seconds, const fs::path& out) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "pulse", "-sample_rate",
                                std::to_string(input.rate), "-channels", std::to_string(input.channels), "-i", "default",
                                "-t", std::to_string(seconds), "-af", "asetpts=N/SR/TB"};
  argv.insert(argv.end(), f.ffmpeg.begin(), f.ffmpeg.end());
  argv.push_back(out.string());
  return spawnChild(argv);
}

// One pair: both sides at the same time, measured over the same steady window.
struct PairRun {
  bool ok = false;
  double ours = 0, anchor = 0;            // CPU seconds per second of the steady window
  double oursWhole = 0, anchorWhole = 0;  // whole-process CPU seconds per second of audio
};

PairRun runPair(const std::string& self, const Format& f, const Input& input, double window, const fs::path& folder,
                bool withWindow, bool anchorFirst) {
  PairRun run;
  // The anchor starts first or second; ours needs up to a few seconds to launch and start its
  // take, so the anchor's take is long enough to outlast the window in either order.
  const double oursSeconds = kSettleSeconds + window + kTailSeconds;
  const double anchorSeconds = oursSeconds + (withWindow ? 15 : 5);
  const fs::path out = folder / (std::string("anchor.") + f.extension);
  Child anchor, ours;
  if (anchorFirst) anchor = startAnchor(f, input, anchorSeconds, out);
  ours = startOurs(self, f, oursSeconds, folder, withWindow);
  if (!anchorFirst) anchor = startAnchor(f, input, anchorSeconds, out);
  const double anchorStart = steadySeconds();
  bool measured = false;
  if (anchor.pid > 0 && ours.pid > 0 && awaitLine(ours, "recording\n", 60)) {
    usleep(useconds_t(kSettleSeconds * 1e6));
    const auto oursBefore = threadCpu(ours.pid), anchorBefore = threadCpu(anchor.pid);
    const double from = steadySeconds();
    usleep(useconds_t(window * 1e6));
    const auto oursAfter = threadCpu(ours.pid), anchorAfter = threadCpu(anchor.pid);
    const double elapsed = steadySeconds() - from;
    // Both must still run at the end of the window: a side that ended early was not measured.
    measured = !oursAfter.empty() && !anchorAfter.empty() && steadySeconds() - anchorStart < anchorSeconds;
    run.ours = cpuBetween(oursBefore, oursAfter) / elapsed;
    run.anchor = cpuBetween(anchorBefore, anchorAfter) / elapsed;
  } else if (ours.pid > 0) {
    kill(ours.pid, SIGTERM);
  }
  const bool oursOk = finishChild(ours);
  if (!measured && anchor.pid > 0) kill(anchor.pid, SIGTERM);
  const bool anchorOk = finishChild(anchor);
  const double audio = oursAudio(ours, input);
  std::error_code ec;
  fs::remove(out, ec);
  if (!measured || !oursOk || !anchorOk || audio < window) {
    std::fprintf(stderr, "%s: a pair failed (ours %s, ffmpeg %s, %.1f s of audio)\n%s", f.name, oursOk ? "ok" : "failed",
                 anchorOk ? "ok" : "failed", audio, ours.text.c_str());
    return run;
  }
  run.oursWhole = ours.cpu / audio;
  run.anchorWhole = anchor.cpu / anchorSeconds;
  run.ok = true;
  return run;
}

double loadAverage() {
  double load[1] = {NAN};
  getloadavg(load, 1);
  return load[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--record") == 0)
    return recordChild(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "--record-window") == 0)
    return recordWindowChild(std::atoi(argv[2]), std::atof(argv[3]));

  bool window = false;
  std::vector<Input> chosenInputs = inputs();
  bool optionsOk = true;
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    if (std::strcmp(argv[1], "--window") == 0) {
      window = true;
      --argc;
      ++argv;
    } else if (std::strcmp(argv[1], "--input") == 0 && argc > 2) {
      chosenInputs.clear();
      for (const Input& in : inputs())
        if (std::strcmp(in.name, argv[2]) == 0) chosenInputs.push_back(in);
      optionsOk = optionsOk && !chosenInputs.empty();
      argc -= 2;
      argv += 2;
    } else {
      optionsOk = false;
      break;
    }
  }
  const double windowSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<Format> chosen;
  for (int i = 3; i < argc; ++i)
    for (const Format& f : formats())
      if (strcasecmp(f.name, argv[i]) == 0) chosen.push_back(f);
  if (argc <= 3) chosen = formats();
  if (!optionsOk || windowSeconds < 1 || chosen.empty()) {
    std::fprintf(stderr,
                 "usage: %s [--window] [--input plain|monitor] [WINDOW_SECONDS >= 1 [REPETITIONS [FORMAT...]]]\n",
                 argv[0]);
    return 1;
  }

  const fs::path home = fs::temp_directory_path() / ("murmelio-bench-record-pulse-" + std::to_string(getpid()));
  const fs::path folder = home / "takes";
  fs::create_directories(folder);
  fs::create_directories(home / "server");
  const Input& monitor = inputs()[1];
  const std::string sink = "module-null-sink sink_name=bench rate=" + std::to_string(monitor.rate) +
                           " channels=" + std::to_string(monitor.channels);
  testsupport::PulseServer server(home / "server", {sink, "module-sine sink=bench frequency=440"});
  if (!server.running()) {
    std::fprintf(stderr, "no PulseAudio server could be started (pulseaudio -n)\n");
    return 1;
  }
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  // Ours with its window draws on a private X server; ffmpeg has no window either way.
  std::unique_ptr<testsupport::XvfbServer> xvfb;
  if (window) {
    xvfb = std::make_unique<testsupport::XvfbServer>();
    if (xvfb->display().empty()) {
      std::fprintf(stderr, "no Xvfb could be started\n");
      return 1;
    }
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const double amr = amrEncodeCpuPerSecond();

  for (const Input& input : chosenInputs) {
    if (!runChild({"pactl", "set-default-source", input.source})) {
      std::fprintf(stderr, "could not make %s the default source\n", input.source);
      return 1;
    }
    std::printf("Input %s: recording from %s. %d pairs per format, ours and ffmpeg at the same time (the one\n"
                "started first alternating), both measured over the same steady %.0f s window from /proc (every\n"
                "thread). CPU ms per second of audio.\n"
                "Ours: %s. Load average at the start %.2f.\n\n",
                input.name, input.description, repetitions, windowSeconds,
                window ? "the application with its window open (Xvfb), recording through its panel"
                       : "the recorder without a window",
                loadAverage());
    std::printf("%-6s %8s %8s %7s %15s   %s\n", "format", "ours", "ffmpeg", "ratio", "ratio min-max",
                "whole process ours / ffmpeg");
    std::fflush(stdout);
    for (const Format& f : chosen) {
      std::vector<double> oursSteady, anchorSteady, ratios, oursWhole, anchorWhole;
      const double extra = f.setting == 8 ? amr : 0;
      for (int r = 0; r < repetitions; ++r) {
        const PairRun pair = runPair(self, f, input, windowSeconds, folder, window, r % 2 == 1);
        if (!pair.ok) continue;
        oursSteady.push_back(pair.ours);
        anchorSteady.push_back(pair.anchor + extra);
        ratios.push_back(pair.ours / (pair.anchor + extra));
        oursWhole.push_back(pair.oursWhole);
        anchorWhole.push_back(pair.anchorWhole + extra);
      }
      if (ratios.empty()) continue;
      std::printf("%-6s %8.2f %8.2f %7.2f %7.2f-%-7.2f   %.2f / %.2f\n", f.name, 1000 * median(oursSteady),
                  1000 * median(anchorSteady), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), 1000 * median(oursWhole),
                  1000 * median(anchorWhole));
      std::fflush(stdout);
    }
    std::printf("\nLoad average at the end of input %s: %.2f.\n\n", input.name, loadAverage());
  }
  std::printf("AMR's anchor includes opencore-amr in process: %.2f ms per second of 8 kHz audio.\n", 1000 * amr);
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
