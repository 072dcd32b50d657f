// Video export and transcripts: the still-picture video of a 10-minute recording in multiples of
// real time, next to the ffmpeg command making the same kind of video (a still looped at one frame
// per second through libx264, AAC audio), as a time ratio; and the transcript editor's speed in
// multiples of real time on spoken English made by espeak-ng.
//
// Inputs are generated in a temporary folder when the benchmark runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "audio/EditorToText.h"

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double timeJob(const std::shared_ptr<Editor>& editor, const std::string& input) {
  auto start = std::chrono::steady_clock::now();
  editor->convertWithUrl(input);
  while (!editor->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (editor->error()) std::fprintf(stderr, "the job on %s failed\n", input.c_str());
  return secondsSince(start);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  setenv("MURMELIO_HOME", (dir / "home").c_str(), 1);
  const std::string ten = (dir / "ten.wav").string(), cover = (dir / "cover.png").string();
  run("ffmpeg -v error -y -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=600\" -ac 2 -c:a pcm_s16le " +
      ten);
  run("ffmpeg -v error -y -f lavfi -i color=c=navy:s=1920x1080 -frames:v 1 " + cover);

  const double editor = timeJob(Editor::createVideoInstance(), ten);
  const std::string command = "ffmpeg -v error -y -loop 1 -framerate 1 -i " + cover + " -i " + ten +
                              " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest " +
                              (dir / "f.mp4").string();
  auto start = std::chrono::steady_clock::now();
  if (!run(command)) std::fprintf(stderr, "failed: %s\n", command.c_str());
  const double ffmpeg = secondsSince(start);
  std::printf("%-34s %8s %8s %8s %8s\n", "job", "editor s", "x real", "ffmpeg s", "ratio");
  std::printf("%-34s %8.2f %8.1f %8.2f %8.2f\n", "10 min -> video (1920x1080 H.264)", editor, 600 / editor, ffmpeg,
              editor / ffmpeg);

  const std::string speech = (dir / "speech.wav").string();
  run("espeak-ng -s 150 -w " + speech +
      " 'Recording notes for the weekly meeting. We talked about the budget for the next quarter, the new office "
      "and the holiday plans. Please send the report to the team before Friday and call me back tomorrow morning.'");
  const double length = double(fs::file_size(speech) - 44) / 2 / 22050;
  auto text = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
  auto locale = std::make_shared<std::string>("en-US");
  text->setLocale(locale);
  const double transcript = timeJob(text, speech);
  std::printf("%-34s %8.2f %8.1f   (%.1f s of speech)\n", "transcript (pocketsphinx en-US)", transcript,
              length / transcript, length);
  fs::remove_all(dir);
  return 0;
}
