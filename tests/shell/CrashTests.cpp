// A crash while recording: children record WAV and M4A takes from the virtual microphone with the
// crash monitor in place and crash (a raised SIGSEGV, abort, a stack overflow on another thread of
// the application); the monitor's callback closes the take, so the file reads back, without any
// repair, with its audio up to the crash.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio/Recorder.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/VirtualInputDevice.h"
#include "shell/CrashMonitor.h"

namespace fs = std::filesystem;

namespace {
struct ChildState {
  std::atomic<double> seconds{0};
  std::atomic<bool> closedByMonitor{false};  // the monitor's callback ran
  char path[1024] = {};
};

std::atomic<Recorder*> gRecorder{nullptr};
std::atomic<ChildState*> gState{nullptr};

// The monitor's callback: closes the take and notes that it ran.
void closeTake() {
  if (Recorder* r = gRecorder.load()) r->onCrash();
  if (ChildState* s = gState.load()) s->closedByMonitor = true;
}

[[noreturn]] void recordAndCrash(const fs::path& folder, int format, int signal, double crashAt, ChildState* state) {
  auto recorder = Recorder::createInstanceWithPath(folder.string(), format);
  gRecorder = recorder.get();
  gState = state;
  CrashMonitor::install(closeTake);
  recorder->record();
  std::strncpy(state->path, recorder->recordURL().c_str(), sizeof state->path - 1);
  for (;;) {
    RunLoop::main().advance(0.01);
    state->seconds = recorder->currentTime();
    if (state->seconds >= crashAt) {
      if (signal == SIGABRT) abort();
      raise(signal);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
std::atomic<bool> gKeepRecursing{true};

// Uses up the calling thread's stack.
__attribute__((noinline)) int overflowStack(volatile char* previous) {
  volatile char frame[4096];
  frame[0] = previous ? static_cast<char>(previous[0] + 1) : 0;
  if (!gKeepRecursing.load()) return frame[0];
  return overflowStack(frame) + frame[1];
}

// Records on the device's own thread (the capture callback writes the take there) while another
// thread the application starts overflows its stack at `crashAt`.
[[noreturn]] void recordAndOverflowOnAnotherThread(const fs::path& folder, int format, double crashAt,
                                                   ChildState* state) {
  VirtualInputSource source = VirtualInputSource::tone(440, 0.5);
  source.deviceThread = true;
  VirtualInputDevice::setSource(source);
  auto recorder = Recorder::createInstanceWithPath(folder.string(), format);
  gRecorder = recorder.get();
  gState = state;
  CrashMonitor::install(closeTake);
  recorder->record();
  std::strncpy(state->path, recorder->recordURL().c_str(), sizeof state->path - 1);
  std::atomic<bool> crash{false};
  NSThread::detachNewThreadWithBlock([&crash] {
    while (!crash.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    overflowStack(nullptr);
  });
  for (;;) {
    // Once the crash is asked for, the clock stands still: the take ends where the crash came,
    // however late the crashing thread runs.
    if (!crash) RunLoop::main().advance(0.01);
    state->seconds = recorder->currentTime();
    if (state->seconds >= crashAt) crash = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits for the children and checks that each take reads back with its audio up to the crash.
void expectTakesSurvived(const pid_t* pids, const int* signals, const ChildState* states, size_t n, double crashAt) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE("child " + std::to_string(i) + " " + strsignal(signals[i]));
    int status = 0;
    ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the crash takes its course";
    EXPECT_EQ(WTERMSIG(status), signals[i]);
    EXPECT_TRUE(states[i].closedByMonitor) << "the monitor closed the take";
    const std::string path = states[i].path;
    ASSERT_FALSE(path.empty());
    const double duration = AudioDurationProbe::durationOfFile(path);
    EXPECT_GE(duration, crashAt - 0.6) << path;
    EXPECT_LE(duration, crashAt + 0.6) << path;
  }
}
}  // namespace

TEST(CrashMonitor, AStackOverflowOnAnotherThreadStillClosesTheTake) {
  AVAudioSession::sharedInstance().resetForTesting();
  RecordsManager::shared().resetForTesting();
  const fs::path documents = RecordsManager::shared().documentRoot();
  const int formats[] = {7, 1};  // WAV, M4A
  constexpr size_t n = sizeof formats / sizeof formats[0];
  void* shared = mmap(nullptr, sizeof(ChildState) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* states = new (shared) ChildState[n];
  const double crashAt = 1.0;
  pid_t pids[n];
  const int signals[n] = {SIGSEGV, SIGSEGV};
  for (size_t i = 0; i < n; ++i) {
    const fs::path folder = documents / ("overflow" + std::to_string(i));
    fs::create_directories(folder);
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) recordAndOverflowOnAnotherThread(folder, formats[i], crashAt, &states[i]);
  }
  expectTakesSurvived(pids, signals, states, n, crashAt);
  munmap(shared, sizeof(ChildState) * n);
  VirtualInputDevice::resetForTesting();
}

TEST(CrashMonitor, ATakeSurvivesACrashWithItsAudioUpToTheCrash) {
  AVAudioSession::sharedInstance().resetForTesting();
  VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
  RecordsManager::shared().resetForTesting();
  const fs::path documents = RecordsManager::shared().documentRoot();
  struct Case {
    int format;  // 7: WAV, 1: M4A
    int signal;
  };
  const Case cases[] = {{7, SIGSEGV}, {7, SIGABRT}, {1, SIGSEGV}, {1, SIGABRT}};
  constexpr size_t n = sizeof cases / sizeof cases[0];
  void* shared = mmap(nullptr, sizeof(ChildState) * n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* states = new (shared) ChildState[n];
  const double crashAt = 1.5;
  pid_t pids[n];
  for (size_t i = 0; i < n; ++i) {
    const fs::path folder = documents / ("take" + std::to_string(i));
    fs::create_directories(folder);
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) recordAndCrash(folder, cases[i].format, cases[i].signal, crashAt, &states[i]);
  }
  int signals[n];
  for (size_t i = 0; i < n; ++i) signals[i] = cases[i].signal;
  expectTakesSurvived(pids, signals, states, n, crashAt);
  munmap(shared, sizeof(ChildState) * n);
  VirtualInputDevice::resetForTesting();
}
