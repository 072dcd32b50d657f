// The recording panel's cost and responsiveness.
//
// 1. Level latency: the virtual microphone's level steps from 0.1 to 0.8 at a scripted moment; the
//    main loop runs on the real clock and is polled after every task; the figure is the wall time
//    from the step to the first moment the level bar shows the new level. Voice-activated takes
//    show the live peak; normal takes the recorder's smoothed average, for which the time to reach
//    90 % of the new reading is given.
// 2. CPU while recording MP3 (10 s of a 440 Hz tone, 44.1 kHz mono, virtual clock) with the panel
//    on screen (told each change of its time or level, and the panel drawn at 60 frames a second), next to
//    the recorder alone (no delegate, nothing drawn). Figures are CPU seconds per second of audio
//    (x real time), medians of the runs.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/Recorder.h"
#include "bench/Measuring.h"
#include "library/RecordsManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/render/InterfaceImages.h"
#include "platform/render/ViewRenderer.h"
#include "screens/RecordViewController.h"
#include "shell/ControllerFactory.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr double kSeconds = 10.0;

using Clock = std::chrono::steady_clock;

// Milliseconds from the level step to the bar showing the new level: for the live peak the first
// reading at the new level, for the smoothed average the first reading at 90 % of the way from
// the old reading to the one it settles at.
double levelLatency(bool smart) {
  auto& loop = RunLoop::main();
  loop.resetForTesting(false);
  constexpr double kStep = 1.0;  // seconds into the take
  VirtualInputSource source = VirtualInputSource::tone(440, 0);
  source.levels = {{0, 0.1}, {kStep, 0.8}};
  VirtualInputDevice::setSource(source);
  auto panel = ControllerFactory::recordViewController();
  if (smart != panel->isSmart()) panel->smartAction();
  panel->recordAction();
  loop.runUntil([&] { return panel->isRecording(); }, 5);
  const auto start = Clock::now();  // the device opened with the take
  const auto step = start + std::chrono::milliseconds(int(kStep * 1000));
  std::vector<std::pair<Clock::time_point, float>> trace;
  loop.runUntil(
      [&] {
        trace.emplace_back(Clock::now(), panel->progressView()->progress());
        return Clock::now() >= start + std::chrono::milliseconds(smart ? 1500 : 4000);
      },
      6);
  panel->stopRecord();
  loop.runUntilIdle();
  float before = 0;
  for (const auto& [at, level] : trace)
    if (at < step) before = level;
  const float settled = trace.back().second;
  const float wanted = smart ? 0.79f : before + 0.9f * (settled - before);
  for (const auto& [at, level] : trace)
    if (at >= step && level >= wanted) return std::chrono::duration<double, std::milli>(at - step).count();
  return NAN;
}

// CPU seconds per second of audio of a 10 s MP3 take, through the panel (drawn at 60 fps) or alone.
double recordCpu(bool withPanel, const fs::path& folder) {
  std::vector<double> runs;
  auto& loop = RunLoop::main();
  for (int i = 0; i < kRuns; ++i) {
    loop.resetForTesting(true);
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
    const double start = cpuSeconds();
    if (withPanel) {
      auto panel = ControllerFactory::recordViewController();
      panel->view()->setFrame(CGRectMake(0, 0, 390, 138));
      panel->recordAction();
      loop.runUntilIdle();
      for (int frame = 0; frame < int(kSeconds * 60); ++frame) {
        loop.advance(1.0 / 60);
        volatile auto image = ViewRenderer::imageOfView(*panel->view(), 2);
        (void)image;
      }
      const std::string path = panel->recorder() ? panel->recorder()->recordURL() : std::string();
      panel->stopRecord();
      loop.runUntilIdle();
      runs.push_back(cpuSeconds() - start);
      fs::remove(path);
    } else {
      auto recorder = Recorder::createInstanceWithPath(folder.string(), 0);
      recorder->prepareToRecord();
      recorder->record();
      loop.advance(kSeconds);
      recorder->stop();
      runs.push_back(cpuSeconds() - start);
      fs::remove(recorder->recordURL());
    }
  }
  return median(runs) / kSeconds;
}

}  // namespace

int main() {
  setenv("MURMELIO_AUDIO", "virtual", 1);
  const fs::path home = fs::temp_directory_path() / ("murmelio-bench-panel-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("MURMELIO_HOME", home.c_str(), 1);
  AVAudioSession::sharedInstance().resetForTesting();
  InterfaceImages::install();
  RecordsManager::shared().loadRecords();
  const fs::path folder = RecordsManager::shared().documentRoot();

  std::vector<double> peak, average;
  for (int i = 0; i < kRuns; ++i) peak.push_back(levelLatency(true));
  for (int i = 0; i < kRuns; ++i) average.push_back(levelLatency(false));
  std::printf("Level step 0.1 -> 0.8 at the virtual input, real clock (ms, median of %d)\n", kRuns);
  std::printf("  voice-activated take (live peak), to the new level: %.1f (min %.1f, max %.1f)\n", median(peak),
              *std::min_element(peak.begin(), peak.end()), *std::max_element(peak.begin(), peak.end()));
  std::printf("  normal take (smoothed average), to 90%% of the new reading: %.1f\n\n", median(average));

  const double alone = recordCpu(false, folder);
  const double panel = recordCpu(true, folder);
  std::printf("CPU while recording MP3, 10 s of a 440 Hz tone, 44.1 kHz mono (x real time, median of %d)\n", kRuns);
  std::printf("  recorder alone:                          %.4f\n", alone);
  std::printf("  through the panel, drawn at 60 frames/s: %.4f\n", panel);
  fs::remove_all(home);
  return 0;
}
