// CPU cost of recording: each iteration records 10 s of a tone from the virtual microphone on the
// virtual clock (so the capture, conversion, encoding and file writes are all that run) and
// reports "xRealTime": seconds of audio recorded per second of CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "audio/Recorder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/VirtualInputDevice.h"

namespace {

constexpr double kSeconds = 10.0;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Record(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "murmelio-bench-recorder";
  std::filesystem::create_directories(folder);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    auto recorder = Recorder::createInstanceWithPath(folder.string(), format);
    double start = cpuSeconds();
    recorder->record();
    RunLoop::main().advance(kSeconds);
    recorder->stop();
    cpu += cpuSeconds() - start;
    audio += kSeconds;
    state.PauseTiming();
    std::filesystem::remove(recorder->recordURL());
    state.ResumeTiming();
  }
  state.counters["xRealTime"] = cpu > 0 ? audio / cpu : 0;
  state.counters["cpu_ms_per_audio_s"] = audio > 0 ? 1000.0 * cpu / audio : 0;
  std::filesystem::remove_all(folder);
}
// Settings: 0 MP3, 1 M4A, 2 AAC, 3 MP4, 4 CAF, 5 AIFC, 6 AIFF, 7 WAV, 8 AMR.
BENCHMARK(Record)->DenseRange(0, 8)->ArgName("format")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("MURMELIO_AUDIO", "virtual", 1);
  std::filesystem::path home = std::filesystem::temp_directory_path() / "murmelio-bench-home";
  std::filesystem::create_directories(home);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  RunLoop::main().resetForTesting(true);
  AVAudioSession::sharedInstance().resetForTesting();
  VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
  return 0;
}
