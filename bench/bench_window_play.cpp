// Playing a recording with the window open, against playing it without a window.
//
// Ours: murmelio with its window (on a private Xvfb) plays a two-minute 44.1 kHz stereo WAV from
// the library's playback panel. Anchor: `ffplay -nodisp` playing the same file. Both play in real
// time to the same private PulseAudio server's null sink. Each repetition measures the CPU time
// (the scheduler's run time of every thread) each process spends over the same stretch of steady
// playback, so neither side's start-up counts; the repetitions alternate ours and the anchor.
// Printed: CPU as a share of one core for each, the ratio ours / anchor per repetition and their
// median, and the frames the window drew per second and the share of the window a frame drew.
// The sound server's own CPU time over each side's stretch is printed too (both play to it, and
// the buffer sizes a client asks for set how often the server wakes). Our process is also broken
// down by thread: the main thread, the audio threads (ours are named
// "audio-..."; the sound server's client library names its loop threads "threaded-ml") and the
// rest, each with its CPU share and how often its threads were scheduled in per second (about
// their wake-ups).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/Program.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavHeader.h"

namespace fs = std::filesystem;
using testsupport::AppWindow;
using testsupport::ViewNode;
using testsupport::ViewTree;

namespace {

constexpr double kStretch = 6;   // seconds of playback measured per repetition
constexpr double kSettle = 1.5;  // seconds of playback before measuring
constexpr int kRepetitions = 7;

// What the scheduler has counted for one thread so far (/proc/PID/task/TID/schedstat: its own
// accounting, exact to the nanosecond, where /proc/PID/stat counts 10 ms ticks).
struct ThreadTime {
  double ns = 0;          // run time
  double slices = 0;      // times it was scheduled in
  double preempted = 0;   // of which after another thread took its core (nonvoluntary switches)
  std::string group;      // "main", "audio" or "other"
};
// By thread id.
using ThreadTimes = std::map<std::string, ThreadTime>;

std::string groupOf(pid_t pid, const std::string& tid, const fs::path& task) {
  if (tid == std::to_string(pid)) return "main";
  std::ifstream in(task / "comm");
  std::string comm;
  std::getline(in, comm);
  if (comm.rfind("audio", 0) == 0 || comm == "threaded-ml") return "audio";
  return "other";
}

ThreadTimes threadTimesOf(pid_t pid) {
  ThreadTimes times;
  std::error_code ec;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "schedstat");
    ThreadTime t;
    double waiting = 0;
    if (!(in >> t.ns >> waiting >> t.slices)) continue;
    const std::string tid = it->path().filename().string();
    t.group = groupOf(pid, tid, it->path());
    std::ifstream status(it->path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) t.preempted = std::stod(line.substr(27));
    times[tid] = t;
  }
  return times;
}

// CPU seconds and scheduled-in counts of a group of threads ("" for all) between two samples: a
// thread started in between counts from its start (a thread that ended in between is not counted).
struct Usage {
  double seconds = 0;
  double slices = 0;
  double preempted = 0;
};

Usage usageBetween(const ThreadTimes& before, const ThreadTimes& after, const std::string& group = "") {
  Usage u;
  for (const auto& [tid, t] : after) {
    if (!group.empty() && t.group != group) continue;
    auto it = before.find(tid);
    u.seconds += (t.ns - (it == before.end() ? 0 : it->second.ns)) / 1e9;
    u.slices += t.slices - (it == before.end() ? 0 : it->second.slices);
    u.preempted += t.preempted - (it == before.end() ? 0 : it->second.preempted);
  }
  return u;
}

double cpuBetween(const ThreadTimes& before, const ThreadTimes& after) { return usageBetween(before, after).seconds; }

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A 44.1 kHz stereo 16-bit WAV of a quiet tone.
std::string toneWav(double seconds) {
  const uint32_t rate = 44100, frames = uint32_t(seconds * rate);
  std::string s = wavheader::header(rate, 2, 16, 1, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    auto v = uint16_t(int16_t(3000 * ((i / 50) % 2 ? 1 : -1)));
    wavheader::put16(s, v);
    wavheader::put16(s, v);
  }
  return s;
}

struct WindowFrames {
  unsigned long count = 0;
  double area = 0;  // of the last frame, in window units squared
};

WindowFrames framesOf(const ViewTree& tree) {
  WindowFrames f;
  for (const ViewNode& n : tree.nodes())
    if (n.type == "WindowFrames") {
      f.count = std::stoul(n.word("drawn").value_or("0"));
      f.area = double(n.width) * n.height;
    }
  return f;
}

}  // namespace

int main() {
  testsupport::TempDir dir;
  const fs::path home = dir.path() / "home", file = home / "Documents" / "Lecture.wav";
  testsupport::writeFile(file, toneWav(120));
  testsupport::PulseServer pulse(dir.path() / "pulse");
  if (!pulse.running()) {
    std::fprintf(stderr, "bench_window_play: no PulseAudio server could start\n");
    return 1;
  }
  AppWindow app(home, {}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", pulse.address()}});
  if (!app.started()) {
    std::fprintf(stderr, "bench_window_play: %s\n", app.error().c_str());
    return 1;
  }
  bool met = false;
  ViewTree tree = app.waitFor([](const ViewTree& t) { return t.findText("", "Done") != nullptr; }, met);
  if (met) app.click(*tree.findText("", "Done"));
  auto nameLabel = [](const ViewTree& t) -> const ViewNode* {
    auto i = t.find([&t](const ViewNode& n) {
      return n.type == "UILabel" && n.text() == "Lecture" && t.ancestor(t.indexOf(&n), "RecordCell");
    });
    return i ? &t.nodes()[*i] : nullptr;
  };
  tree = app.waitFor([&](const ViewTree& t) { return nameLabel(t) != nullptr; }, met);
  if (!met) {
    std::fprintf(stderr, "bench_window_play: the recording's row did not show\n%s", tree.dump().c_str());
    return 1;
  }
  // The first click puts the recording in the playback panel, the next one plays it.
  app.click(*nameLabel(tree));
  tree = app.waitFor([](const ViewTree& t) { return t.findImage("large_play") != nullptr; }, met);
  app.click(*nameLabel(tree));
  tree = app.waitFor([](const ViewTree& t) { return t.findImage("large_pause") != nullptr; }, met);
  if (!met) {
    std::fprintf(stderr, "bench_window_play: playing did not start\n%s", tree.dump().c_str());
    return 1;
  }

  std::printf("Playing a 44.1 kHz stereo WAV to a PulseAudio null sink, %.0f s measured per repetition\n", kStretch);
  std::printf("Compared: the CPU time (every thread's run time, from /proc/PID/task/TID/schedstat) of the whole\n"
              "murmelio process (window open, playing from its playback panel) and of the whole `ffplay -nodisp`\n"
              "process, each over %.0f s of steady playback %.1f s after playing started (start-up left out\n"
              "on both sides); the repetitions alternate ours and ffplay. Load average at start: %s\n",
              kStretch, kSettle + 0.5, loadAverage().c_str());
  std::printf("Ours by thread: %% of a core / scheduled in per second, p: of those, after being preempted;\n"
              "for the main thread, the audio threads and the others.\n");
  std::printf("%-4s %14s %14s %8s %12s %14s %-21s %-21s %-21s %16s\n", "rep", "ours (% core)", "ffplay (%)",
              "ratio", "frames/s", "frame area %", "main", "audio", "other", "server: ours/ff");
  const char* const groups[] = {"main", "audio", "other"};
  std::vector<double> ours, anchors, ratios;
  std::map<std::string, std::vector<double>> groupCpu, groupSlices;
  std::vector<double> serverOurs, serverAnchor;  // the sound server's CPU while each side plays
  const pid_t app_pid = app.program().pid();
  for (int rep = 0; rep < kRepetitions; ++rep) {
    // Ours: the window plays (it was started or resumed before).
    sleepFor(kSettle);
    WindowFrames before = framesOf(app.tree());
    sleepFor(0.5);  // the tree's own drawing is not measured
    const ThreadTimes c0 = threadTimesOf(app_pid), s0 = threadTimesOf(pulse.pid());
    sleepFor(kStretch);
    const ThreadTimes c1 = threadTimesOf(app_pid), s1 = threadTimesOf(pulse.pid());
    WindowFrames after = framesOf(app.tree());
    double our = cpuBetween(c0, c1) / kStretch;
    // Pause while the anchor plays.
    tree = app.tree();
    if (auto pause = tree.findImage("large_pause")) app.click(*pause);

    // The anchor: ffplay without a window on the same sink.
    testsupport::Program ffplay("/usr/bin/ffplay", {"-nodisp", "-autoexit", "-loglevel", "quiet", file.string()},
                                {{"PULSE_SERVER", pulse.address()}, {"SDL_AUDIODRIVER", "pulseaudio"}});
    sleepFor(kSettle + 0.5);
    const ThreadTimes a0 = threadTimesOf(ffplay.pid()), t0 = threadTimesOf(pulse.pid());
    sleepFor(kStretch);
    const ThreadTimes a1 = threadTimesOf(ffplay.pid()), t1 = threadTimesOf(pulse.pid());
    ffplay.signal(SIGTERM);
    ffplay.waitForExit(10);
    double anchor = cpuBetween(a0, a1) / kStretch;

    ours.push_back(our);
    anchors.push_back(anchor);
    ratios.push_back(anchor > 0 ? our / anchor : 0);
    const double fps = (after.count - before.count) / (kStretch + 0.5);
    std::printf("%-4d %14.2f %14.2f %8.2f %12.1f %14.2f ", rep + 1, our * 100, anchor * 100, ratios.back(), fps,
                100 * after.area / (1180.0 * 820.0));
    for (const char* g : groups) {
      const Usage u = usageBetween(c0, c1, g);
      groupCpu[g].push_back(u.seconds / kStretch);
      groupSlices[g].push_back(u.slices / kStretch);
      std::printf(" %5.2f %%/%4.0f/s p%-4.0f", 100 * u.seconds / kStretch, u.slices / kStretch,
                  u.preempted / kStretch);
    }
    serverOurs.push_back(cpuBetween(s0, s1) / kStretch);
    serverAnchor.push_back(cpuBetween(t0, t1) / kStretch);
    std::printf(" %7.2f/%-7.2f\n", 100 * serverOurs.back(), 100 * serverAnchor.back());
    std::fflush(stdout);
    tree = app.tree();
    if (auto play = tree.findImage("large_play")) app.click(*play);
  }
  std::printf("median: ours %.2f %% of a core, ffplay -nodisp %.2f %%, ratio %.2f (median of the pairs)\n",
              median(ours) * 100, median(anchors) * 100, median(ratios));
  std::printf("median by thread:");
  for (const char* g : groups)
    std::printf("  %s %.2f %% (%.0f scheduled in/s)", g, median(groupCpu[g]) * 100, median(groupSlices[g]));
  std::printf("\nmedian of the sound server: %.2f %% of a core while ours plays, %.2f %% while ffplay plays\n",
              median(serverOurs) * 100, median(serverAnchor) * 100);
  std::printf("Load average at end: %s\n", loadAverage().c_str());
  app.program().signal(SIGTERM);
  app.program().waitForExit(30);
  return 0;
}
