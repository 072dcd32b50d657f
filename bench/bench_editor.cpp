// Editor jobs side by side with the ffmpeg command doing the same work (same codec, rate,
// channels and bit rate; one thread, as the editor encodes on its job thread alone).
//
// What is compared: whole processes on both sides. Each editor job runs in a process of its own
// (this program re-executed with --job, so it pays its own start-up and library loading as ffmpeg
// does), and the CPU time of each child is taken from wait4: user and system separately. The two
// sides alternate, starting side swapped every repetition, and each row prints the medians of
// both sides and the median of the per-pair ratios of user+system time.
//
// Inputs are generated here in a temporary folder: a 10-minute stereo 44.1 kHz 16-bit WAV of a
// tone (and a 3-minute one); with --long also a 2-hour one for the long M4A. Arguments: a row
// filter (rows whose name contains it), --reps N (default 5), --long. Without a filter the pitch
// speed and the peak memory of a conversion job (in-process, in a child of its own) follow.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/Editor.h"

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Job {
  std::string format;
  float scale = 0;
  float pitch = 0;
  float volume = 0;
  double start = 0, end = 0;
  bool cut = false;
};

// Runs one editor job to its end; false when it failed.
bool runEditor(const Job& job, const std::string& input) {
  auto editor = Editor::createInstanceWithFormat(job.format);
  if (job.scale > 0) editor->setScale(job.scale);
  if (job.volume > 0) editor->setVolumeZoom(job.volume);
  if (job.end > job.start) {
    editor->setStartTime(job.start);
    editor->setEndTime(job.end);
    editor->setIsCut(job.cut);
  }
  if (job.pitch > 0) {
    editor->setIsPitch(true);
    editor->setPitchShift(job.pitch);
  }
  editor->convertWithUrl(input);
  while (!editor->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !editor->error();
}

// The arguments that make this program run `job` on `input` as a child (see main).
std::vector<std::string> jobArguments(const std::string& self, const Job& job, const std::string& input) {
  return {self, "--job", job.format, input, std::to_string(job.scale), std::to_string(job.pitch),
          std::to_string(job.volume), std::to_string(job.start), std::to_string(job.end), job.cut ? "1" : "0"};
}

struct Cpu {
  double user = 0, system = 0;
  double total() const { return user + system; }
};

// Runs argv as a child process; its CPU time, or negative user time when it failed.
Cpu runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  Cpu cpu{double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6,
          double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s ...\n", argv.size() > 2 ? (argv[0] + " " + argv[1] + " " + argv[2]).c_str() : argv[0].c_str());
    cpu.user = -1;
  }
  return cpu;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Peak resident memory in MB of a child process that runs the job.
double peakMemoryOfJob(const Job& job, const std::string& input) {
  pid_t child = fork();
  if (child == 0) _exit(runEditor(job, input) ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "child job failed\n");
  return double(usage.ru_maxrss) / 1024.0;
}

std::string makeTone(const fs::path& path, int seconds) {
  run("ffmpeg -v error -y -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
      "\" -ac 2 -c:a pcm_s16le " + path.string());
  return path.string();
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && std::strcmp(argv[1], "--job") == 0) {
    Job job{argv[2], std::strtof(argv[4], nullptr), std::strtof(argv[5], nullptr), std::strtof(argv[6], nullptr),
            std::strtod(argv[7], nullptr), std::strtod(argv[8], nullptr), std::strcmp(argv[9], "1") == 0};
    return runEditor(job, argv[3]) ? 0 : 1;
  }
  std::string only;
  int reps = 5;
  bool withLong = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--long") == 0) withLong = true;
    else only = argv[i];
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-editor-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  setenv("MURMELIO_HOME", (dir / "home").c_str(), 1);
  const std::string ten = makeTone(dir / "ten.wav", 600);
  const std::string three = makeTone(dir / "three.wav", 180);
  const std::string two = withLong ? makeTone(dir / "two-hours.wav", 7200) : "";
  const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1"};
  auto ffmpeg = [&](std::vector<std::string> args) {
    std::vector<std::string> all = ff;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  const std::string out = dir.string() + "/";

  struct Row {
    std::string name;
    Job job;
    std::string input;
    std::vector<std::string> command;  // empty: no ffmpeg command does the same work
  };
  std::vector<Row> rows = {
      // Jobs whose output is PCM.
      {"10 min -> WAV", {"WAV"}, ten, ffmpeg({"-i", ten, "-c:a", "pcm_s16le", out + "f.wav"})},
      {"10 min crop 2-8 min WAV", {"WAV", 0, 0, 0, 120, 480}, ten,
       ffmpeg({"-ss", "120", "-to", "480", "-i", ten, "-c:a", "pcm_s16le", out + "f.wav"})},
      {"10 min cut 2-8 min WAV", {"WAV", 0, 0, 0, 120, 480, true}, ten,
       ffmpeg({"-t", "120", "-i", ten, "-ss", "480", "-i", ten, "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1",
               "-c:a", "pcm_s16le", out + "f.wav"})},
      {"10 min louder x2 WAV", {"WAV", 0, 0, 2}, ten,
       ffmpeg({"-i", ten, "-filter:a", "volume=2", "-c:a", "pcm_s16le", out + "f.wav"})},
      {"10 min -> AIFF", {"AIFF"}, ten, ffmpeg({"-i", ten, "-c:a", "pcm_s16be", out + "f.aiff"})},
      {"3 min speed x2 length", {"WAV", 2.0f}, three,
       ffmpeg({"-i", three, "-filter:a", "atempo=0.5", "-c:a", "pcm_s16le", out + "f.wav"})},
      // Compressed outputs.
      {"10 min -> AAC (ADTS)", {"AAC"}, ten, ffmpeg({"-i", ten, "-c:a", "aac", "-b:a", "128k", out + "f.aac"})},
      {"10 min -> M4A (AAC)", {"M4A"}, ten, ffmpeg({"-i", ten, "-c:a", "aac", "-b:a", "128k", out + "f.m4a"})},
      {"10 min -> MP3 192k", {"MP3"}, ten,
       ffmpeg({"-i", ten, "-c:a", "libmp3lame", "-b:a", "192k", "-compression_level", "7", out + "f.mp3"})},
      {"10 min -> CAF (ALAC)", {"CAF"}, ten,
       ffmpeg({"-i", ten, "-c:a", "alac", "-sample_fmt", "s16p", out + "f.caf"})},
      {"10 min -> AIFC (IMA4)", {"AIFC"}, ten, ffmpeg({"-i", ten, "-c:a", "adpcm_ima_qt", "-f", "aiff", out + "f.aifc"})},
      // Debian's ffmpeg has no AMR-NB encoder: only the editor's own time is printed.
      {"10 min -> AMR 4.75k", {"AMR"}, ten, {}},
  };
  if (withLong)
    rows.push_back({"2 h -> M4A (AAC)", {"M4A"}, two, ffmpeg({"-i", two, "-c:a", "aac", "-b:a", "128k", out + "f.m4a"})});

  std::printf("whole processes on both sides, CPU from wait4; %d interleaved repetitions; medians; load %.1f\n", reps,
              loadAverage());
  std::printf("%-24s %8s %8s %8s  %8s %8s %8s  %6s\n", "work", "ours usr", "sys", "total", "ffm usr", "sys", "total",
              "ratio");
  for (const auto& row : rows) {
    if (!only.empty() && row.name.find(only) == std::string::npos) continue;
    std::vector<double> ourUser, ourSystem, ourTotal, anchorUser, anchorSystem, anchorTotal, ratios;
    for (int r = 0; r < reps; ++r) {
      Cpu ours, anchor;
      const bool oursFirst = r % 2 == 0;
      if (oursFirst) ours = runProcess(jobArguments(self, row.job, row.input));
      if (!row.command.empty()) anchor = runProcess(row.command);
      if (!oursFirst) ours = runProcess(jobArguments(self, row.job, row.input));
      if (ours.user < 0 || anchor.user < 0) continue;
      ourUser.push_back(ours.user), ourSystem.push_back(ours.system), ourTotal.push_back(ours.total());
      anchorUser.push_back(anchor.user), anchorSystem.push_back(anchor.system), anchorTotal.push_back(anchor.total());
      if (anchor.total() > 0) ratios.push_back(ours.total() / anchor.total());
    }
    if (row.command.empty()) {
      std::printf("%-24s %8.2f %8.2f %8.2f  %8s %8s %8s  %6s\n", row.name.c_str(), median(ourUser), median(ourSystem),
                  median(ourTotal), "-", "-", "-", "-");
      continue;
    }
    std::printf("%-24s %8.2f %8.2f %8.2f  %8.2f %8.2f %8.2f  %6.2f\n", row.name.c_str(), median(ourUser),
                median(ourSystem), median(ourTotal), median(anchorUser), median(anchorSystem), median(anchorTotal),
                median(ratios));
  }
  std::printf("load after: %.1f\n", loadAverage());

  if (!only.empty()) {
    fs::remove_all(dir);
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  if (!runEditor({"WAV", 0, 1.25f}, three)) std::fprintf(stderr, "pitch job failed\n");
  const double pitch = secondsSince(start);
  std::printf("%-24s %10.2f s  %.1f x real time (wall clock, in-process)\n", "3 min pitch x1.25", pitch, 180.0 / pitch);

  // An MPEG-4 file keeps its packet index in memory until it is written at the end (about
  // 40 bytes a packet); the WAV job shows what the pipeline itself holds.
  std::printf("peak RSS of a job      -> WAV       -> M4A\n");
  std::printf("  10 min input   %9.1f MB %9.1f MB\n", peakMemoryOfJob({"WAV"}, ten), peakMemoryOfJob({"M4A"}, ten));
  fs::remove(three);
  const std::string sixty = makeTone(dir / "sixty.wav", 3600);
  std::printf("  60 min input   %9.1f MB %9.1f MB\n", peakMemoryOfJob({"WAV"}, sixty), peakMemoryOfJob({"M4A"}, sixty));
  fs::remove_all(dir);
  return 0;
}
