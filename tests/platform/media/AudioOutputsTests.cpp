// The outputs the volume row shows and sets: the virtual outputs of the tests, and the sinks of a
// real PulseAudio server that the test starts (skipped, with a message, where none can start).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/SignalStack.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioOutputs.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(AudioOutputs, VirtualOutputsKeepTheChosenOutputAndAClampedVolume) {
  AVAudioSession::sharedInstance().resetForTesting();
  AudioOutputs::resetForTesting();
  auto hardware = AVAudioSession::sharedInstance().virtualHardware();
  hardware.outputs = {{AVAudioSessionPortBuiltInSpeaker, "Speakers", "a"}, {AVAudioSessionPortHeadphones, "Headphones", "b"}};
  AVAudioSession::sharedInstance().setVirtualHardware(hardware);
  ASSERT_EQ(AudioOutputs::outputs().size(), 2u);
  EXPECT_EQ(AudioOutputs::outputs()[1].name, "Headphones");
  EXPECT_EQ(AudioOutputs::currentOutput(), "a") << "the first output until one is chosen";
  EXPECT_FALSE(AudioOutputs::setCurrentOutput("nowhere"));
  EXPECT_EQ(AudioOutputs::currentOutput(), "a");
  EXPECT_TRUE(AudioOutputs::setCurrentOutput("b"));
  EXPECT_EQ(AudioOutputs::currentOutput(), "b");
  struct Case {
    float set, read;
  } cases[] = {{0.3f, 0.3f}, {-1, 0}, {7, 1}};
  for (const auto& c : cases) {
    EXPECT_TRUE(AudioOutputs::setVolume(c.set));
    EXPECT_FLOAT_EQ(AudioOutputs::volume(), c.read);
  }
  AVAudioSession::sharedInstance().resetForTesting();
  AudioOutputs::resetForTesting();
}

struct PulseResult {
  int outputs = -1;
  bool listsSecond = false;
  bool volumeSet = false;
  float volume = -1;
  bool switched = false;
  bool currentIsSecond = false;
  bool unknownRefused = false;
};

TEST(AudioOutputs, PulseAudioSinksAreListedChosenAndTheirVolumeSet) {
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path(), {"module-null-sink sink_name=second"});
  if (!server.running()) GTEST_SKIP() << "no PulseAudio server could be started here (pulseaudio -n)";
  // The client runs in a child: this process keeps its virtual devices.
  const std::string address = server.address();
  auto result = testsupport::resultOfChild([&] {
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", address.c_str(), 1);
    PulseResult r;
    auto outputs = AudioOutputs::outputs();
    r.outputs = static_cast<int>(outputs.size());
    for (const auto& o : outputs) r.listsSecond |= o.uid == "second";
    r.switched = AudioOutputs::setCurrentOutput("second");
    r.currentIsSecond = AudioOutputs::currentOutput() == "second";
    r.volumeSet = AudioOutputs::setVolume(0.3f);
    r.volume = AudioOutputs::volume();
    r.unknownRefused = !AudioOutputs::setCurrentOutput("no-such-sink");
    return r;
  });
  ASSERT_TRUE(result) << "the child did not report";
  const PulseResult& r = *result;
  EXPECT_EQ(r.outputs, 2) << "the two null sinks";
  EXPECT_TRUE(r.listsSecond);
  EXPECT_TRUE(r.switched);
  EXPECT_TRUE(r.currentIsSecond) << "the chosen sink is the server's default";
  EXPECT_TRUE(r.volumeSet);
  EXPECT_NEAR(r.volume, 0.3, 0.01) << "the default sink's volume";
  EXPECT_TRUE(r.unknownRefused);
}

struct PlaybackResult {
  bool opened = false, reached = false;
  size_t fragment = 0, largestRequest = 0;
  bool everyCallHadASignalStack = true, anyOnTheOwnerThread = false;
  double heldWhilePaused = -1, heldAfterFlush = -1, heldAfterStop = -1;
  bool flushRanItsStep = false;
};

// The output renders on a thread of its own that can take a crash, a fragment at a time; while
// paused it holds the audio it was given (latency() tells how much), and a flush or stop drops it.
TEST(AudioOutputs, PulseAudioPlaybackRendersFragmentsOnACrashSafeThreadAndHoldsItsAudioWhilePaused) {
  testsupport::TempDir serverFolder;
  testsupport::PulseServer server(serverFolder.path());
  if (!server.running()) GTEST_SKIP() << "no PulseAudio server could be started here (pulseaudio -n)";
  const std::string address = server.address();
  auto result = testsupport::resultOfChild([&] {
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", address.c_str(), 1);
    PlaybackResult r;
    std::mutex mutex;
    std::condition_variable rendered;
    size_t frames = 0;
    const pthread_t owner = pthread_self();
    auto device = AudioDevice::newOutput();
    r.opened = device->open(48000, 2, [&](float* out, size_t n) {
      std::lock_guard lock(mutex);
      std::fill(out, out + n * 2, 0.25f);
      r.largestRequest = std::max(r.largestRequest, n);
      r.everyCallHadASignalStack = r.everyCallHadASignalStack && SignalStack::hasStack();
      r.anyOnTheOwnerThread = r.anyOnTheOwnerThread || pthread_equal(pthread_self(), owner);
      frames += n;
      rendered.notify_all();
      return n;
    });
    if (!r.opened) return r;
    r.fragment = device->fragmentFrames();
    device->start();
    {
      std::unique_lock lock(mutex);
      r.reached = rendered.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= 48000 / 2; });
    }
    device->pause();
    r.heldWhilePaused = device->latency();
    device->flush([&] { r.flushRanItsStep = true; });
    r.heldAfterFlush = device->latency();
    device->start();
    {
      std::unique_lock lock(mutex);
      const size_t before = frames;
      rendered.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= before + 48000 / 10; });
    }
    device->stop();
    r.heldAfterStop = device->latency();
    device->close();
    return r;
  });
  ASSERT_TRUE(result) << "the child did not report";
  const PlaybackResult& r = *result;
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.reached) << "half a second was rendered";
  EXPECT_LE(r.largestRequest, r.fragment) << "one fragment per call";
  EXPECT_TRUE(r.everyCallHadASignalStack);
  EXPECT_FALSE(r.anyOnTheOwnerThread);
  EXPECT_GT(r.heldWhilePaused, 0.0) << "the server's buffer waits for the next start";
  EXPECT_LE(r.heldWhilePaused, 0.2);
  EXPECT_TRUE(r.flushRanItsStep);
  EXPECT_EQ(r.heldAfterFlush, 0.0);
  EXPECT_EQ(r.heldAfterStop, 0.0);
}

}  // namespace
