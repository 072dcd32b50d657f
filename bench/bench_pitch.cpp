// The editor's pitch change (x1.25 on a 3-minute stereo 44.1 kHz WAV, written as WAV) side by side
// with two ffmpeg commands that shift the pitch of the same input by the same factor and keep its
// length: the resample chain (asetrate, aresample, atempo) and the rubberband filter.
//
// Each side runs as a child process of its own: the editor job in a fork of this program (after
// the input is made), ffmpeg through exec. The CPU time (user + system) of each child is read from
// wait4, so process start-up counts on both sides (a few milliseconds of ffmpeg's against seconds of
// work). Repetitions are interleaved; medians are printed, with the ratio of the medians.
// Usage: bench_pitch [REPETITIONS] (default 3).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/Editor.h"
#include "bench/Measuring.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds(const struct rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of a child that ran `work` and exited with its result; negative when it failed.
template <typename Work>
double cpuOfChild(Work work) {
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return cpuSeconds(usage);
}

bool pitchWithEditor(const std::string& input) {
  auto editor = Editor::createInstanceWithFormat("WAV");
  editor->setIsPitch(true);
  editor->setPitchShift(1.25f);
  editor->convertWithUrl(input);
  while (!editor->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !editor->error();
}

bool runShell(const std::string& command) {
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-pitch-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  setenv("MURMELIO_HOME", (dir / "home").c_str(), 1);
  const std::string input = (dir / "three.wav").string();
  const std::string make = "ffmpeg -v error -y -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=180\" "
                           "-ac 2 -c:a pcm_s16le " + input;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the input with ffmpeg\n");
    return 1;
  }
  const std::string ff = "ffmpeg -v error -y -threads 1 -i " + input + " ";
  const std::string chain = ff + "-af asetrate=55125,aresample=44100,atempo=0.8 -c:a pcm_s16le " +
                            (dir / "chain.wav").string();
  const std::string rubberband = ff + "-af rubberband=pitch=1.25 -c:a pcm_s16le " + (dir / "rb.wav").string();

  std::vector<double> ours, chained, rubber;
  for (int i = 0; i < repetitions; ++i) {
    ours.push_back(cpuOfChild([&] { return pitchWithEditor(input); }));
    chained.push_back(cpuOfChild([&] { return runShell(chain); }));
    rubber.push_back(cpuOfChild([&] { return runShell(rubberband); }));
    if (ours.back() < 0 || chained.back() < 0 || rubber.back() < 0) {
      std::fprintf(stderr, "a job failed (editor %.2f, chain %.2f, rubberband %.2f)\n", ours.back(), chained.back(),
                   rubber.back());
      fs::remove_all(dir);
      return 1;
    }
  }
  const double o = median(ours), c = median(chained), r = median(rubber);
  std::printf("pitch x1.25, 3 min stereo WAV -> WAV; CPU seconds (user+system) of whole processes, median of %d\n",
              repetitions);
  std::printf("%-34s %8.2f s  %6.1f x real time\n", "ours (editor job)", o, 180.0 / o);
  std::printf("%-34s %8.2f s  ratio %6.2f\n", "ffmpeg asetrate+aresample+atempo", c, o / c);
  std::printf("%-34s %8.2f s  ratio %6.2f\n", "ffmpeg rubberband", r, o / r);
  fs::remove_all(dir);
  return 0;
}
