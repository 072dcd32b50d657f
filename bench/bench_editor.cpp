// Editor conversions side by side with the ffmpeg command doing the same work (same codec, rate,
// channels and bit rate; one thread, as the editor encodes on its job thread alone), printed as
// time ratios; the pitch change in multiples of real time (no ffmpeg command does the same
// shift); and the peak memory of a conversion job for a 10- and a 60-minute input, each run in a
// child process of its own.
//
// Inputs are generated here in a temporary folder: a 10-minute and a 60-minute stereo 44.1 kHz
// 16-bit WAV of a tone, and a 3-minute one. An argument runs only the rows whose name contains it
// (and skips the memory figures).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "audio/Editor.h"

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double timeCommand(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (!run(command)) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return secondsSince(start);
}

struct Job {
  const char* format;
  float scale = 0;
  float pitch = 0;
};

// Runs one editor job to its end; false when it failed.
bool runEditor(const Job& job, const std::string& input) {
  auto editor = Editor::createInstanceWithFormat(job.format);
  if (job.scale > 0) editor->setScale(job.scale);
  if (job.pitch > 0) {
    editor->setIsPitch(true);
    editor->setPitchShift(job.pitch);
  }
  editor->convertWithUrl(input);
  while (!editor->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !editor->error();
}

double timeEditor(const Job& job, const std::string& input) {
  auto start = std::chrono::steady_clock::now();
  if (!runEditor(job, input)) std::fprintf(stderr, "editor job %s failed\n", job.format);
  return secondsSince(start);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-editor-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  setenv("MURMELIO_HOME", (dir / "home").c_str(), 1);
  const std::string ten = makeTone(dir / "ten.wav", 600);
  const std::string three = makeTone(dir / "three.wav", 180);
  const std::string in10 = " -i " + ten + " ", in3 = " -i " + three + " ";
  const std::string ff = "ffmpeg -v error -y -threads 1";

  struct Row {
    const char* name;
    Job job;
    std::string input;
    std::string command;
  } rows[] = {
      {"10 min -> M4A (AAC)", {"M4A"}, ten, ff + in10 + "-c:a aac -b:a 128k " + (dir / "f.m4a").string()},
      {"10 min -> MP3 192k", {"MP3"}, ten,
       ff + in10 + "-c:a libmp3lame -b:a 192k -compression_level 7 " + (dir / "f.mp3").string()},
      {"10 min -> CAF (ALAC)", {"CAF"}, ten, ff + in10 + "-c:a alac -sample_fmt s16p " + (dir / "f.caf").string()},
      {"10 min -> AIFC (IMA4)", {"AIFC"}, ten, ff + in10 + "-c:a adpcm_ima_qt -f aiff " + (dir / "f.aifc").string()},
      // Debian's ffmpeg has no AMR-NB encoder: only the editor's own speed is printed.
      {"10 min -> AMR 4.75k", {"AMR"}, ten, ""},
      {"3 min speed x2 length", {"WAV", 2.0f}, three,
       ff + in3 + "-filter:a atempo=0.5 -c:a pcm_s16le " + (dir / "f.wav").string()},
  };
  std::printf("%-24s %10s %10s %8s\n", "work", "editor s", "ffmpeg s", "ratio");
  for (const auto& row : rows) {
    if (!only.empty() && std::string(row.name).find(only) == std::string::npos) continue;
    const double editor = timeEditor(row.job, row.input);
    if (row.command.empty()) {
      std::printf("%-24s %10.2f %10s %8s  (%.0f x real time)\n", row.name, editor, "-", "-", 600.0 / editor);
      continue;
    }
    const double ffmpeg = timeCommand(row.command);
    std::printf("%-24s %10.2f %10.2f %8.2f\n", row.name, editor, ffmpeg, editor / ffmpeg);
  }

  if (!only.empty()) {
    fs::remove_all(dir);
    return 0;
  }
  const double pitch = timeEditor({"WAV", 0, 1.25f}, three);
  std::printf("%-24s %10.2f s  %.1f x real time\n", "3 min pitch x1.25", pitch, 180.0 / pitch);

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
