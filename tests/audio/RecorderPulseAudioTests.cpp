// Takes recorded from a real PulseAudio server that this test starts (its own runtime folder, a
// null sink and a sine source as the default source). The sine source hands over two seconds of
// audio at once, so a read can block for that long: stop must not wait for one, and the take must
// hold every frame the server delivered before stop (or before a pause, or before the recorder is
// let go without stop), however late the machine ran the capture threads. Judged by the audio's
// own clock (the frames the server delivered), not by the wall clock. Skipped, with a message,
// where the server cannot start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "platform/media/AudioControl.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::PulseServer;

struct TakeResult {
  double startTook = -1;  // seconds record() took (the stream's set-up)
  double stopTook = -1;   // seconds stop() took
  double rate = 0;        // the take's sample rate
  double received = -1;   // frames the server delivered while the take ran
  double taken = -1;      // frames the file holds
};

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// How a take ends: stop(), its last owner letting the recorder go without stop(), or stop() once
// the audio control thread has ended (a take stopped at process exit).
enum class TakeEnd { Stop, Release, StopAfterControlEnded };

// In a forked child (the test process keeps its virtual devices): records in `format` (the
// setting: 0 MP3 ... 8 AMR) for the `running` stretches of seconds, paused for half a second
// between two, and ends as `end` says.
TakeResult recordTake(const std::string& server, const std::filesystem::path& folder,
                      std::initializer_list<double> running, int format = 7, TakeEnd end = TakeEnd::Stop) {
  setenv("MURMELIO_AUDIO", "pulse", 1);
  setenv("PULSE_SERVER", server.c_str(), 1);
  TakeResult result;
  auto r = Recorder::createInstanceWithPath(folder.string(), format);
  const uint64_t before = PulseAudioCapture::framesReceived();
  bool first = true;
  for (double seconds : running) {
    if (!first) {
      r->pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    auto starting = Clock::now();
    r->record();
    if (first) result.startTook = since(starting);
    first = false;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  const std::string path = r->recordURL();
  result.rate = r->sampleRate();
  auto stopping = Clock::now();
  bool failed = false;
  if (end == TakeEnd::StopAfterControlEnded) {
    AudioControl::shared().shutdown();
    alarm(10);  // a stop that never returns ends the child: it reports nothing
    stopping = Clock::now();
  }
  if (end != TakeEnd::Release) {
    r->stop();
    failed = r->isFailed();
  } else {
    r.reset();
  }
  result.stopTook = since(stopping);
  result.received = double(PulseAudioCapture::framesReceived() - before);
  if (!failed) result.taken = audiofixtures::probe(path).duration * result.rate;
  return result;
}

// recordTake in a child of its own: the session and the devices of this process stay virtual.
// False when the child could not report.
bool takeInChild(const std::string& server, const std::filesystem::path& folder, std::initializer_list<double> running,
                 int format, TakeResult& result, TakeEnd end = TakeEnd::Stop) {
  auto taken = testsupport::resultOfChild([&] { return recordTake(server, folder, running, format, end); });
  if (taken) result = *taken;
  return taken.has_value();
}

}  // namespace

TEST(RecorderPulseAudio, stopReturnsAtOnceAndTheTakeHoldsEveryFrameTheServerDelivered) {
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  testsupport::TempDir folder;
  const struct {
    const char* name;
    std::initializer_list<double> running;
    TakeEnd end;
  } cases[] = {
      {"one stretch", {2.5}, TakeEnd::Stop},
      {"paused between two stretches", {1.2, 1.7}, TakeEnd::Stop},
      {"let go without stop", {2.5}, TakeEnd::Release},
      {"stopped after the audio control thread ended", {2.5}, TakeEnd::StopAfterControlEnded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ThreadSanitizer keeps the parent's threads registered in a forked child; a thread started
    // there after one has ended can take a registered id, which it reports as a fault of its own
    // ("dup thread with used id") and the child dies. The other builds run this case.
    if (c.end == TakeEnd::StopAfterControlEnded && kUnderThreadSanitizer) continue;
    TakeResult result;
    ASSERT_TRUE(takeInChild(server.address(), folder.path(), c.running, 7, result, c.end));
    ASSERT_GT(result.taken, 0) << "the take failed";
    ASSERT_GT(result.received, 0) << "the server delivered nothing";
    // Stop (or the release) hands over what the device holds and waits for no read of the server:
    // the fault this catches waited for the source's next block, up to two seconds.
    EXPECT_LT(result.stopTook, 0.6);
    // Every frame, to the frame: a lost fragment is lost audio. (The stream's set-up took
    // startTook seconds of wall time; the take's clock starts when capture does.)
    // Stopped after the control thread ended, the take ends at once: what came while stop() ran
    // (up to a piece) may be missing.
    const double lost = c.end == TakeEnd::StopAfterControlEnded ? 0.1 * result.rate : 0;
    EXPECT_NEAR(result.taken, result.received - lost / 2, 1.0 + lost / 2)
        << "taken " << result.taken / result.rate << " s, delivered " << result.received / result.rate
        << " s; record() took " << result.startTook << " s, stop() " << result.stopTook << " s";
  }
}

TEST(RecorderPulseAudio, everyFormatsTakeHoldsItsStopTime) {
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  // Stops between the queue's half-second hand-overs: MP3 (whose encoder keeps a tail) at three
  // times, every other format at one. Judged by the frames the server delivered, not the wall clock.
  struct Take {
    int format;  // the setting: 0 MP3 ... 8 AMR
    double seconds;
  };
  const std::vector<Take> takes{{0, 1.4}, {0, 2.5}, {0, 4.8}, {1, 1.4}, {2, 1.4}, {3, 1.4},
                                {4, 1.4}, {5, 1.4}, {6, 1.4}, {7, 1.4}, {8, 1.4}};
  testsupport::TempDir folder;
  for (const Take& take : takes) {
    SCOPED_TRACE(Recorder::recorderForFormat(take.format)->format() + " stopped at " + std::to_string(take.seconds));
    TakeResult result;
    ASSERT_TRUE(takeInChild(server.address(), folder.path(), {take.seconds}, take.format, result));
    ASSERT_GT(result.taken, 0) << "the take failed";
    ASSERT_GT(result.received, 0) << "the server delivered nothing";
    // What the server delivered until the stop, within 0.1 s (an encoder's delay and padding).
    EXPECT_NEAR(result.taken / result.rate, result.received / result.rate, 0.1);
  }
}
