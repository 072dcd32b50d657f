// The editor's pitch change (x1.25 on a 3-minute stereo 44.1 kHz WAV, written as WAV) side by side
// with two ffmpeg commands that shift the pitch of the same input by the same factor: the resample
// chain (asetrate, aresample, atempo) and the rubberband filter.
//
// Both sides alike: each run is a process started by exec (ours is this program with `--editor
// INPUT`, which runs the editor job and exits), so loading and start-up count the same way on both
// sides; the CPU time (user + system) and the wall time of each child come from wait4 and the clock.
// The editor's pitch job also scales the length (0.95 for this factor); the anchors get the tempo
// that makes them write the same length as ours, measured on a first run that is not counted, and
// the length each side wrote is printed. Repetitions are interleaved in rotating order; medians are
// printed with the medians of the per-repetition ratios, and the load average at start and end.
// Usage: bench_pitch [REPETITIONS] (default 3).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Editor.h"
#include "bench/Measuring.h"
#include "platform/media/SampleFileHeader.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

double cpuOf(const struct rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Usage {
  double cpu = -1, wall = -1;  // negative when the child failed
};

// Runs `argv` by exec with its output thrown away; its CPU and wall seconds.
Usage run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {cpuOf(usage), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

// The child of our side: the editor job on `input`, its output moved to `output`.
int editorJob(const std::string& input, const std::string& output) {
  auto editor = Editor::createInstanceWithFormat("WAV");
  editor->setIsPitch(true);
  editor->setPitchShift(1.25f);
  editor->convertWithUrl(input);
  while (!editor->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (editor->error()) return 1;
  std::error_code ec;
  fs::rename(editor->outputURL(), output, ec);
  return ec ? 1 : 0;
}

double lengthOf(const fs::path& path) { return SampleFileHeader::durationOfFile(path.string()).value_or(-1); }

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--editor") return editorJob(argv[2], argv[3]);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string self = fs::canonical("/proc/self/exe").string();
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
  const fs::path oursOut = dir / "ours.wav", chainOut = dir / "chain.wav", rubberOut = dir / "rb.wav";
  const std::vector<std::string> ours = {self, "--editor", input, oursOut.string()};
  // The length ours writes sets the anchors' tempo.
  if (run(ours).cpu < 0) {
    std::fprintf(stderr, "the editor job failed\n");
    return 1;
  }
  const double inputLength = lengthOf(input), oursLength = lengthOf(oursOut);
  const double tempo = inputLength / oursLength;  // > 1 shortens
  char chainFilter[128], rubberFilter[128];
  std::snprintf(chainFilter, sizeof chainFilter, "asetrate=55125,aresample=44100,atempo=%.6f", 0.8 * tempo);
  std::snprintf(rubberFilter, sizeof rubberFilter, "rubberband=pitch=1.25:tempo=%.6f", tempo);
  const auto ffmpeg = [&](const char* filter, const fs::path& out) {
    return std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-i", input, "-af",
                                    filter, "-c:a", "pcm_s16le", out.string()};
  };
  const std::vector<std::vector<std::string>> commands = {ours, ffmpeg(chainFilter, chainOut),
                                                          ffmpeg(rubberFilter, rubberOut)};

  const std::string loadBefore = loadAverage();
  std::vector<double> cpu[3], wall[3];
  for (int i = 0; i < repetitions; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int which = (i + k) % 3;
      const Usage u = run(commands[which]);
      if (u.cpu < 0) {
        std::fprintf(stderr, "job %d failed\n", which);
        fs::remove_all(dir);
        return 1;
      }
      cpu[which].push_back(u.cpu);
      wall[which].push_back(u.wall);
    }
  }
  std::printf("pitch x1.25, 3 min stereo WAV -> WAV; whole processes started by exec, medians of %d interleaved "
              "repetitions; load average %s at start, %s at end\n",
              repetitions, loadBefore.c_str(), loadAverage().c_str());
  std::printf("%-34s %9s %9s %9s %9s %9s\n", "", "CPU s", "wall s", "CPU ratio", "wall ratio", "written s");
  const char* names[3] = {"ours (editor job)", "ffmpeg asetrate+aresample+atempo", "ffmpeg rubberband"};
  const fs::path outputs[3] = {oursOut, chainOut, rubberOut};
  for (int k = 0; k < 3; ++k)
    std::printf("%-34s %9.2f %9.2f %9.2f %9.2f %9.2f\n", names[k], median(cpu[k]), median(wall[k]),
                k == 0 ? 1.0 : median(ratios(cpu[0], cpu[k])), k == 0 ? 1.0 : median(ratios(wall[0], wall[k])),
                lengthOf(outputs[k]));
  std::printf("(ratios are ours / that row, pair by pair)\n");
  fs::remove_all(dir);
  return 0;
}
