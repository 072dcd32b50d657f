// Decoding and resampling throughput of the media layer's decoder, side by side with the ffmpeg
// command decoding the same file to null. Generates a 10-minute stereo MP3 and M4A (44.1 kHz)
// with the ffmpeg command in a temporary folder, decodes each to 48 kHz stereo float, and prints
// both speeds as multiples of real time and their ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/media/AudioDecoder.h"

namespace {

constexpr double kSeconds = 600;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("murmelio-bench-decode-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct File {
    const char* name;
    const char* codec;
  } files[] = {{"music.mp3", "libmp3lame -b:a 192k"}, {"music.m4a", "aac -b:a 128k"}};

  std::printf("%-10s %14s %14s %8s\n", "file", "decoder x rt", "ffmpeg x rt", "ratio");
  for (const auto& f : files) {
    const fs::path path = dir / f.name;
    const std::string make = "ffmpeg -v error -y -f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=" +
                             std::to_string(int(kSeconds)) + "\" -f lavfi -i \"anoisesrc=d=" + std::to_string(int(kSeconds)) +
                             ":c=pink:r=44100:a=0.1\" -filter_complex amerge=inputs=2 -ac 2 -c:a " + f.codec + " " +
                             path.string();
    if (!run(make)) {
      std::fprintf(stderr, "cannot generate %s\n", f.name);
      continue;
    }

    AudioDecoder decoder;
    auto start = std::chrono::steady_clock::now();
    if (!decoder.open(path.string(), 48000, 2)) {
      std::fprintf(stderr, "cannot open %s: %s\n", f.name, decoder.errorMessage().c_str());
      continue;
    }
    std::vector<float> block(4096 * 2);
    uint64_t frames = 0;
    while (size_t n = decoder.read(block.data(), 4096)) frames += n;
    const double ours = secondsSince(start);
    const double audio = double(frames) / 48000.0;

    start = std::chrono::steady_clock::now();
    run("ffmpeg -v error -i " + path.string() + " -f null -");
    const double theirs = secondsSince(start);

    std::printf("%-10s %14.1f %14.1f %8.2f   (%.0f s of audio)\n", f.name, audio / ours, kSeconds / theirs,
                (audio / ours) / (kSeconds / theirs), audio);
  }
  fs::remove_all(dir);
  return 0;
}
