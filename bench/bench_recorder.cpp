// CPU cost of recording, next to the codec alone on the same signal. Each iteration records 10 s
// of a 440 Hz tone (44.1 kHz mono, the virtual microphone) on the virtual clock, so capture,
// conversion, encoding and file writes are all that run; the CPU time the microphone spends
// synthesising the tone is measured on its own and taken out of the recorder's figure.
//
// Beside each format the same work for the codec alone: the ffmpeg command encoding the same tone
// from raw float samples with the recorder's settings (M4A: AAC 64 kbit/s; MP3: LAME 192 kbit/s at
// quality 7), as the child's CPU time minus that of the same command passing the samples through
// unchanged (start-up, reading and demuxing), over 300 s of audio. WAV's conversion to 16-bit is
// cheaper than that pass-through, so it is timed in this process on the same tone, and AMR, which
// this ffmpeg cannot encode, through opencore-amr in this process on the tone at 8 kHz. Figures
// are CPU milliseconds per second of audio, medians of the runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "audio/Recorder.h"
#include "bench/Measuring.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/VirtualInputDevice.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kSeconds = 10.0;
constexpr double kRate = 44100;
constexpr double kFrequency = 440, kAmplitude = 0.5;
constexpr int kRuns = 5;

// The tone as the virtual microphone makes it: per sample the scripted level and a sine.
std::vector<float> tone(double seconds, double rate) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  const double step = 2 * std::numbers::pi * kFrequency / rate;
  double phase = 0;
  for (float& sample : out) {
    sample = static_cast<float>(kAmplitude * std::sin(phase));
    phase += step;
    if (phase > 2 * std::numbers::pi) phase -= 2 * std::numbers::pi;
  }
  return out;
}

// CPU seconds the microphone spends making kSeconds of the tone.
double synthesisCpu() {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const double start = cpuSeconds();
    volatile float sink = tone(kSeconds, kRate).back();
    (void)sink;
    runs.push_back(cpuSeconds() - start);
  }
  return median(runs);
}

double recordCpu(int format, const fs::path& folder) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    auto recorder = Recorder::createInstanceWithPath(folder.string(), format);
    const double start = cpuSeconds();
    recorder->record();
    RunLoop::main().advance(kSeconds);
    recorder->stop();
    runs.push_back(cpuSeconds() - start);
    fs::remove(recorder->recordURL());
  }
  return median(runs);
}

// CPU seconds (user + system) of one run of `argv`; negative when it failed.
double childCpu(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<std::string> ffmpegCommand(const fs::path& raw, const std::vector<std::string>& codec) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "quiet", "-nostdin", "-f", "f32le", "-ar", "44100", "-ac", "1",
                                   "-i", raw.string()};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"-f", "null", "-"});
  return argv;
}

// Median CPU seconds of the ffmpeg command with `codec` on `raw`; NaN when it failed.
double ffmpegCpu(const fs::path& raw, const std::vector<std::string>& codec) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(childCpu(ffmpegCommand(raw, codec)));
  if (*std::min_element(runs.begin(), runs.end()) < 0) return NAN;
  return median(runs);
}

// opencore-amr alone on the tone made at 8 kHz, as 16-bit samples: CPU per second of audio.
double amrCpuPerSecond() {
  std::vector<int16_t> samples;
  for (float f : tone(kSeconds, 8000)) samples.push_back(static_cast<int16_t>(std::lround(f * 32767)));
  std::vector<double> runs;
  uint8_t out[AmrNbEncoder::kMaxFrameBytes];
  for (int i = 0; i < kRuns; ++i) {
    AmrNbEncoder encoder;
    if (!encoder.open()) return NAN;
    const double start = cpuSeconds();
    for (size_t at = 0; at + AmrNbEncoder::kFrameSamples <= samples.size(); at += AmrNbEncoder::kFrameSamples)
      encoder.encodeFrame(samples.data() + at, out);
    runs.push_back(cpuSeconds() - start);
  }
  return median(runs) / kSeconds;
}

// WAV's codec is a conversion to 16-bit samples: done alone in this process on the same tone.
double pcmCpuPerSecond() {
  const std::vector<float> samples = tone(kSeconds, kRate);
  std::vector<int16_t> out(samples.size());
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const double start = cpuSeconds();
    for (size_t at = 0; at < samples.size(); ++at)
      out[at] = static_cast<int16_t>(std::lround(std::clamp(samples[at], -1.0f, 1.0f) * 32767));
    runs.push_back(cpuSeconds() - start);
  }
  volatile int16_t sink = out.back();
  (void)sink;
  return median(runs) / kSeconds;
}

bool writeRaw(const fs::path& path, double seconds) {
  const std::vector<float> samples = tone(seconds, kRate);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
  return bool(out);
}

}  // namespace

int main() {
  setenv("MURMELIO_AUDIO", "virtual", 1);
  const fs::path home = fs::temp_directory_path() / ("murmelio-bench-recorder-" + std::to_string(getpid()));
  const fs::path folder = home / "takes";
  fs::create_directories(folder);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  RunLoop::main().resetForTesting(true);
  AVAudioSession::sharedInstance().resetForTesting();
  VirtualInputDevice::setSource(VirtualInputSource::tone(kFrequency, kAmplitude));

  constexpr double kRawSeconds = 300;
  const fs::path raw = home / "tone.f32";
  if (!writeRaw(raw, kRawSeconds)) return 1;
  const double passThrough = ffmpegCpu(raw, {"-c:a", "pcm_f32le"});

  const double synthesis = synthesisCpu();
  struct Format {
    const char* name;
    int setting;  // the recording format setting
    std::vector<std::string> codec;
  } formats[] = {
      {"WAV", 7, {}},
      {"M4A", 1, {"-c:a", "aac", "-b:a", "64k"}},
      {"AAC", 2, {"-c:a", "aac", "-b:a", "64k"}},
      {"MP4", 3, {"-c:a", "aac", "-b:a", "64k"}},
      {"CAF", 4, {"-c:a", "alac"}},
      {"AIFC", 5, {"-c:a", "adpcm_ima_qt"}},
      {"AIFF", 6, {"-c:a", "pcm_s16be"}},
      {"MP3", 0, {"-c:a", "libmp3lame", "-b:a", "192k", "-compression_level", "7"}},
      {"AMR", 8, {}},
  };
  std::printf("Recording 10 s of a 440 Hz tone, 44.1 kHz mono (CPU ms per second of audio, median of %d)\n", kRuns);
  std::printf("tone synthesis (taken out of the recorder): %.2f; ffmpeg pass-through (taken out of the codec): %.2f\n\n",
              1000 * synthesis / kSeconds, 1000 * passThrough / kRawSeconds);
  std::printf("%-6s %10s %14s %8s   %s\n", "format", "recorder", "codec alone", "ratio", "codec alone measured by");
  for (const Format& f : formats) {
    const double recorder = (recordCpu(f.setting, folder) - synthesis) / kSeconds;
    double codec;
    const char* how;
    if (!f.codec.empty()) {
      codec = (ffmpegCpu(raw, f.codec) - passThrough) / kRawSeconds;
      how = "ffmpeg, minus its pass-through of the same samples";
    } else if (f.setting == 8) {
      codec = amrCpuPerSecond();
      how = "opencore-amr in process, 8 kHz input";
    } else {
      codec = pcmCpuPerSecond();
      how = "float to 16-bit conversion in process";
    }
    std::printf("%-6s %10.2f %14.2f %8.2f   %s\n", f.name, 1000 * recorder, 1000 * codec, recorder / codec, how);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
