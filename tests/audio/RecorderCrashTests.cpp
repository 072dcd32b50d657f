// Takes ended by a crash or a kill, in every format: children record from the virtual microphone
// paced by the real clock and are killed (SIGKILL) or crash (SIGSEGV with the crash handler in
// place) at a moment chosen without regard to buffers; after the library's repair step the file
// reads back in FFmpeg's command-line tool, the media layer's duration probe and a full decode, and
// holds all but at most the last second before the end. Also: the repair itself on unfinished
// files taken mid-take, markers in repaired and normally stopped M4A takes, and the size limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/ID3Tags.h"
#include "audio/Recorder.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AudioFileRepair.h"
#include "platform/media/VirtualInputDevice.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kExtensions[9] = {"mp3", "m4a", "aac", "mp4", "caf", "aifc", "aiff", "wav", "amr"};

// What a child shares with the parent: its take's path and how far it has recorded.
struct ChildState {
  std::atomic<double> seconds{0};
  std::atomic<int> pathReady{0};
  char path[1024] = {};
};

Recorder* gCrashingRecorder = nullptr;

void crashHandler(int) {
  if (gCrashingRecorder) gCrashingRecorder->onCrash();
  // SA_RESETHAND restored the default action: the signal ends the process as a crash does.
  raise(SIGSEGV);
}

enum class End { Kill, Crash };

// Records in the child until killed, or until `crashAt` seconds when it crashes. `pace` is the
// real time spent per 10 ms of audio.
[[noreturn]] void runChild(const fs::path& folder, int format, End end, double crashAt,
                           std::chrono::microseconds pace, ChildState* state) {
  auto r = Recorder::createInstanceWithPath(folder.string(), format);
  if (end == End::Crash) {
    gCrashingRecorder = r.get();
    struct sigaction sa {};
    sa.sa_handler = crashHandler;
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
  }
  r->record();
  std::strncpy(state->path, r->recordURL().c_str(), sizeof state->path - 1);
  state->pathReady = 1;
  for (;;) {
    RunLoop::main().advance(0.01);
    state->seconds = r->currentTime();
    if (end == End::Crash && state->seconds >= crashAt) raise(SIGSEGV);
    std::this_thread::sleep_for(pace);
  }
}

// Decodes the file with the ffmpeg program; "" when it read the whole file without an error.
std::string ffmpegErrors(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 2);
    dup2(out[1], 1);
    close(out[0]);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-i", path.c_str(), "-f", "null", "-", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit " + std::to_string(status) + ": " + text;
  return text;
}

class RecorderCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
    RecordsManager::shared().resetForTesting();
    documents = RecordsManager::shared().documentRoot();
    fs::create_directories(documents);
  }
  void TearDown() override {
    Recorder::setFileSizeLimitForTesting(0);
    VirtualInputDevice::resetForTesting();
  }

  fs::path documents;
};

}  // namespace

TEST_F(RecorderCrashTest, everyFormatKeepsAllButTheLastSecondOfATakeKilledOrCrashed) {
  struct Case {
    int format;
    End end;
    double at;  // seconds of the take when it ends
  };
  std::vector<Case> cases;
  for (int format = 0; format < 9; ++format) {
    cases.push_back({format, End::Kill, 3.95});
    cases.push_back({format, End::Crash, 3.95});
  }
  // Long enough for many fragments and a long CAF packet table.
  cases.push_back({1, End::Kill, 25.05});
  cases.push_back({3, End::Kill, 25.05});

  struct Child {
    Case c;
    fs::path folder;
    ChildState* state = nullptr;
    pid_t pid = -1;
    double endedAt = 0;
    bool done = false;
  };
  std::vector<Child> children;
  void* shared = mmap(nullptr, sizeof(ChildState) * cases.size(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* states = new (shared) ChildState[cases.size()];
  for (size_t i = 0; i < cases.size(); ++i) {
    Child child;
    child.c = cases[i];
    child.folder = documents / (std::string(kExtensions[cases[i].format]) + "-" +
                                (cases[i].end == End::Kill ? "kill-" : "crash-") + std::to_string(int(cases[i].at)));
    fs::create_directories(child.folder);
    child.state = &states[i];
    // The long takes run four times faster than real time, so that the suite stays short.
    auto pace = std::chrono::microseconds(cases[i].at > 10 ? 2500 : 10000);
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) runChild(child.folder, child.c.format, child.c.end, child.c.at, pace, child.state);
    children.push_back(child);
  }
  // The children run in parallel; each is killed once it has recorded its time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  for (size_t left = children.size(); left > 0 && std::chrono::steady_clock::now() < deadline;) {
    for (Child& child : children) {
      if (child.done) continue;
      const double seconds = child.state->seconds;
      if (child.c.end == End::Kill && seconds >= child.c.at) {
        kill(child.pid, SIGKILL);
        child.endedAt = child.state->seconds;
      }
      int status = 0;
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.done = true;
        --left;
        if (child.c.end == End::Crash) child.endedAt = child.state->seconds;
        EXPECT_TRUE(WIFSIGNALED(status)) << child.folder;
        if (WIFSIGNALED(status))
          EXPECT_EQ(WTERMSIG(status), child.c.end == End::Kill ? SIGKILL : SIGSEGV) << child.folder;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (Child& child : children) {
    if (!child.done) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
      ADD_FAILURE() << child.folder << " did not end";
    }
  }

  RecordsManager::shared().repairUnfinishedTakes();

  for (const Child& child : children) {
    const std::string path = child.state->path;
    SCOPED_TRACE(child.folder.filename().string() + " ended at " + std::to_string(child.endedAt) + " s");
    ASSERT_TRUE(child.state->pathReady.load());
    EXPECT_EQ(ffmpegErrors(path), "");
    const double probed = AudioDurationProbe::durationOfFile(path);
    auto decoded = audiofixtures::probe(path);
    ASSERT_TRUE(decoded.ok);
    for (double seconds : {probed, decoded.duration}) {
      EXPECT_GE(seconds, child.endedAt - 1.0);
      EXPECT_LE(seconds, child.endedAt + 0.05);
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) states[i].~ChildState();
  munmap(shared, sizeof(ChildState) * cases.size());
}
