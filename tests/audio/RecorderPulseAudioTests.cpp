// A take recorded from a real PulseAudio server that this test starts (its own runtime folder, a
// null sink and a sine source as the default source): stop returns at once, and the take holds
// what was recorded until stop, not a device read's worth more. Skipped, with a message, where the
// server cannot start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::PulseServer;

struct TakeResult {
  double recorded = -1;  // seconds between record() and stop()
  double stopTook = -1;  // seconds stop() took
  double taken = -1;     // seconds the file holds
};

}  // namespace

TEST(RecorderPulseAudio, stopReturnsAtOnceAndTheTakeEndsWhereItWasStopped) {
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) GTEST_SKIP() << "no PulseAudio server could be started here (pulseaudio -n)";
  testsupport::TempDir folder;
  for (double seconds : {2.5, 3.2}) {
    SCOPED_TRACE(seconds);
    // The take runs in a child: the session and the devices of this process stay virtual.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      setenv("MURMELIO_AUDIO", "pulse", 1);
      setenv("PULSE_SERVER", server.address().c_str(), 1);
      TakeResult result;
      auto r = Recorder::createInstanceWithPath(folder.path().string(), 7);
      auto begin = std::chrono::steady_clock::now();
      r->record();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      auto stopping = std::chrono::steady_clock::now();
      r->stop();
      auto end = std::chrono::steady_clock::now();
      result.recorded = std::chrono::duration<double>(stopping - begin).count();
      result.stopTook = std::chrono::duration<double>(end - stopping).count();
      if (!r->isFailed()) result.taken = audiofixtures::probe(r->recordURL()).duration;
      if (write(out[1], &result, sizeof result) != ssize_t(sizeof result)) _exit(3);
      _exit(0);
    }
    close(out[1]);
    TakeResult result;
    ssize_t n = read(out[0], &result, sizeof result);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(n, ssize_t(sizeof result));
    ASSERT_GT(result.taken, 0) << "the take failed";
    // Stop waits for one device fragment at most, never for a whole buffer's read (bounds leave
    // room for a loaded machine; the fault they catch was a second and more).
    EXPECT_LT(result.stopTook, 0.3);
    EXPECT_NEAR(result.taken, result.recorded, 0.3);
  }
}

TEST(RecorderPulseAudio, everyFormatsTakeHoldsItsStopTime) {
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path());
  if (!server.running()) GTEST_SKIP() << "no PulseAudio server could be started here (pulseaudio -n)";
  // Stops between the queue's half-second hand-overs: MP3 (whose encoder keeps a tail) at three
  // times, every other format at one.
  struct Take {
    int format;  // the setting: 0 MP3 ... 8 AMR
    double seconds;
  };
  const std::vector<Take> takes{{0, 1.4}, {0, 2.5}, {0, 4.8}, {1, 1.4}, {2, 1.4}, {3, 1.4},
                                {4, 1.4}, {5, 1.4}, {6, 1.4}, {7, 1.4}, {8, 1.4}};
  testsupport::TempDir folder;
  for (const Take& take : takes) {
    SCOPED_TRACE(Recorder::recorderForFormat(take.format)->format() + " stopped at " + std::to_string(take.seconds));
    // Each take runs in a child of its own: the session and the devices of this process stay virtual.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      setenv("MURMELIO_AUDIO", "pulse", 1);
      setenv("PULSE_SERVER", server.address().c_str(), 1);
      TakeResult result;
      auto r = Recorder::createInstanceWithPath(folder.path().string(), take.format);
      auto begin = std::chrono::steady_clock::now();
      r->record();
      std::this_thread::sleep_for(std::chrono::duration<double>(take.seconds));
      auto stopping = std::chrono::steady_clock::now();
      r->stop();
      result.recorded = std::chrono::duration<double>(stopping - begin).count();
      if (!r->isFailed()) result.taken = audiofixtures::probe(r->recordURL()).duration;
      if (write(out[1], &result, sizeof result) != ssize_t(sizeof result)) _exit(3);
      _exit(0);
    }
    close(out[1]);
    TakeResult result;
    ssize_t n = read(out[0], &result, sizeof result);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(n, ssize_t(sizeof result));
    ASSERT_GT(result.taken, 0) << "the take failed";
    EXPECT_NEAR(result.taken, result.recorded, 0.1);
  }
}
