// Start-up of the real window, from exec to what the user sees.
//
// Ours: murmelio (the build's own, optimised by scripts/bench) opens its window on a private Xvfb
// with MURMELIO_STARTUP_TRACE set, which makes it write a CLOCK_MONOTONIC time stamp and its CPU time
// so far when its first frame reaches the X server and when the first frame with the library home
// (the list) has. Two homes: an empty library and one of N recordings (10,000 by default; WAV takes
// of 3 s, 50 to a folder, sparse files), both past their first launch (theme chosen, search index
// complete), as a user starts it every day. Anchor: startup_anchor, a minimal SDL2 window of the same
// size whose one frame Cairo fills and Pango writes a line into — the floor of the toolkit murmelio
// draws with. Time 0 is taken just before the process is spawned, so the dynamic loader counts on
// both sides. The repetitions interleave anchor, empty home and full home, in a rotating order.
//
// Printed per home: exec to the first frame and to the drawn list, wall and CPU (user + system, the
// figure to trust on a loaded machine), medians over the repetitions, and ours / anchor (medians of
// the per-repetition ratios) for the first frame; the machine's load average before and after.
//
// Usage: bench_startup [--binary PATH] [REPETITIONS [RECORDINGS]]
// --binary measures that murmelio instead of the build's own (another build of it, to compare).
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/SparseLibrary.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/services/CSSearchableIndex.h"
#include "tests/app/Program.h"
#include "tests/support/XvfbServer.h"

namespace fs = std::filesystem;
using testsupport::Program;

namespace {

constexpr double kWatchdog = 120;  // seconds a start may take before the benchmark gives up

using sparselibrary::makeLibrary;

// The child that brings a home past its first launch: the theme is chosen, the library loaded
// and the search index has every entry.
int prepare(const char* home) {
  setenv("MURMELIO_HOME", home, 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  Settings::shared().setThemeDidPrompt(true);
  RecordsManager::shared().loadRecords();
  CSSearchableIndex::defaultSearchableIndex().waitUntilIdle();
  std::fflush(stdout);
  _exit(0);
}

double monotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Mark {
  double wall = 0;  // seconds from the spawn
  double cpu = 0;   // the process's CPU seconds then
};

// The mark `name` in the trace lines of `output`, relative to `start`.
std::optional<Mark> findMark(const std::string& output, const std::string& name, double start) {
  const std::string key = "startup " + name + " monotonic=";
  auto at = output.find(key);
  if (at == std::string::npos) return std::nullopt;
  double monotonic = 0, cpu = 0;
  if (std::sscanf(output.c_str() + at + key.size(), "%lf cpu=%lf", &monotonic, &cpu) != 2) return std::nullopt;
  return Mark{monotonic - start, cpu};
}

struct Run {
  Mark frame, list;
};

// Starts `path` and waits for its marks; nullopt (with the output on stderr) when it did not get there.
std::optional<Run> startOnce(const std::string& path, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment, bool withList) {
  const double start = monotonicNow();
  Program program(path, arguments, environment);
  const char* last = withList ? "startup list " : "startup first-frame ";
  const bool reached = program.started() && program.waitForLine(last, kWatchdog);
  program.signal(SIGTERM);
  if (!program.waitForExit(10)) {
    program.signal(SIGKILL);
    program.waitForExit(10);
  }
  auto frame = findMark(program.output(), "first-frame", start);
  auto list = withList ? findMark(program.output(), "list", start) : frame;
  if (!reached || !frame || !list) {
    std::fprintf(stderr, "%s did not draw in time:\n%s\n", path.c_str(), program.output().c_str());
    return std::nullopt;
  }
  return Run{*frame, *list};
}

struct Series {
  std::vector<double> frameWall, frameCpu, listWall, listCpu;
  void add(const Run& r) {
    frameWall.push_back(r.frame.wall);
    frameCpu.push_back(r.frame.cpu);
    listWall.push_back(r.list.wall);
    listCpu.push_back(r.list.cpu);
  }
};

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& anchor) {
  std::vector<double> out;
  for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i) out.push_back(anchor[i] > 0 ? ours[i] / anchor[i] : 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--prepare") return prepare(argv[2]);
  std::string murmelio = testsupport::murmelioBinary();
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--binary" && i + 1 < argc)
      murmelio = argv[++i];
    else
      numbers.push_back(argv[i]);
  }
  const int repetitions = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0].c_str())) : 7;
  const int recordings = numbers.size() > 1 ? std::max(1, std::atoi(numbers[1].c_str())) : 10000;
  const std::string anchor = (fs::path(argv[0]).parent_path() / "startup_anchor").string();
  const std::string self = fs::absolute(argv[0]).string();

  char tmpl[] = "/tmp/murmelio-bench-startup-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  const fs::path emptyHome = root / "empty", fullHome = root / "full";
  fs::create_directories(emptyHome / "Documents");
  if (!makeLibrary(fullHome / "Documents", recordings)) {
    std::fprintf(stderr, "cannot write the library in %s\n", fullHome.c_str());
    return 1;
  }
  std::printf("Preparing the homes (first launch: the theme chosen, the search index built)...\n");
  std::fflush(stdout);
  for (const fs::path& home : {emptyHome, fullHome}) {
    auto status = testsupport::runCommand({self, "--prepare", home.string()}, {}, nullptr, 1800);
    if (!status || *status != 0) {
      std::fprintf(stderr, "preparing %s failed\n", home.c_str());
      return 1;
    }
  }

  testsupport::XvfbServer server;
  if (server.display().empty()) {
    std::fprintf(stderr, "Xvfb could not start\n");
    return 1;
  }
  std::map<std::string, std::string> env{{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""},
                                         {"MURMELIO_AUDIO", "virtual"}, {"MURMELIO_STARTUP_TRACE", "1"},
                                         // the instance socket in the home, no desktop session bus
                                         {"XDG_RUNTIME_DIR", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""},
                                         {"MURMELIO_CLOUD_DIR", ""}};
  auto envFor = [&](const fs::path& home) {
    auto e = env;
    e["MURMELIO_HOME"] = home.string();
    return e;
  };

  const std::string loadBefore = loadAverage();
  Series anchors, empties, fulls;
  // One start of each first, not counted: the page cache holds every library afterwards.
  auto anchorRun = [&] { return startOnce(anchor, {}, env, false); };
  auto emptyRun = [&] { return startOnce(murmelio, {}, envFor(emptyHome), true); };
  auto fullRun = [&] { return startOnce(murmelio, {}, envFor(fullHome), true); };
  if (!anchorRun() || !emptyRun() || !fullRun()) return 1;
  for (int rep = 0; rep < repetitions; ++rep) {
    for (int k = 0; k < 3; ++k) {
      switch ((rep + k) % 3) {
        case 0: {
          auto r = anchorRun();
          if (!r) return 1;
          anchors.add(*r);
          break;
        }
        case 1: {
          auto r = emptyRun();
          if (!r) return 1;
          empties.add(*r);
          break;
        }
        default: {
          auto r = fullRun();
          if (!r) return 1;
          fulls.add(*r);
          break;
        }
      }
    }
  }
  const std::string loadAfter = loadAverage();
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("Start-up from exec, medians of %d interleaved repetitions (load average %s before, %s after)\n",
              repetitions, loadBefore.c_str(), loadAfter.c_str());
  std::printf("anchor: minimal SDL2 window 1180x820, one frame filled by Cairo with a line of Pango text\n");
  std::printf("murmelio: %s\n", murmelio.c_str());
  std::printf("\n");
  std::printf("%-28s %12s %12s %12s %12s %10s %10s\n", "", "frame wall", "frame CPU", "list wall", "list CPU",
              "wall/anc", "CPU/anc");
  auto ms = [](double s) { return s * 1000; };
  std::printf("%-28s %9.0f ms %9.0f ms %12s %12s %10s %10s\n", "anchor (SDL2+Cairo+Pango)", ms(median(anchors.frameWall)),
              ms(median(anchors.frameCpu)), "-", "-", "1.00", "1.00");
  auto row = [&](const char* name, const Series& s) {
    std::printf("%-28s %9.0f ms %9.0f ms %9.0f ms %9.0f ms %10.2f %10.2f\n", name, ms(median(s.frameWall)),
                ms(median(s.frameCpu)), ms(median(s.listWall)), ms(median(s.listCpu)),
                median(ratios(s.frameWall, anchors.frameWall)), median(ratios(s.frameCpu, anchors.frameCpu)));
  };
  row("murmelio, empty library", empties);
  const std::string fullName = "murmelio, " + std::to_string(recordings) + " recordings";
  row(fullName.c_str(), fulls);
  std::printf("\nGoals: first frame <= 500 ms and the drawn list <= 1000 ms after exec at 10,000 recordings.\n");
  return 0;
}
