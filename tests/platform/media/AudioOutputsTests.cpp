// The outputs the volume row shows and sets: the virtual outputs of the tests, and the sinks of a
// real PulseAudio server that the test starts (skipped, with a message, where none can start).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/SignalStack.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioOutputs.h"
#include "platform/media/MPVolumeView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PulseAudioWait.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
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
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  // The client runs in a child: this process keeps its virtual devices.
  const std::string address = server.address();
  auto result = testsupport::resultOfChild([&] {
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", address.c_str(), 1);
    PulseResult r;
    // The window's thread never connects itself: the launch's connection is made on the audio
    // control thread, and the outputs are the server's once it is.
    AudioDevice::probeBackendInBackground();
    for (int i = 0; i < 500 && AudioOutputs::outputs().size() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  bool opened = false, reached = false, monitored = false;
  size_t fragment = 0, largestRequest = 0;
  bool everyCallHadASignalStack = true, anyOnTheOwnerThread = false;
  double heldWhilePaused = -1, heldAfterFlush = -1, heldAfterStop = -1;
  bool flushRanItsStep = false;
  // Frames rendered when the output was flushed and when it was stopped, and the first frame the
  // server played after each (when the output started again); -1: none was heard.
  long renderedAtFlush = -1, renderedAtStop = -1;
  long heardAfterFlush = -1, heardAfterStop = -1;
  char why[160] = {};
};

// Each frame the test renders tells which one it is (0.1 + 0.8 n / kTagFrames, never silent), so
// what the server played shows which frames it kept.
constexpr long kTagFrames = 48000L * 30;
float tagOf(long frame) { return float(0.1 + 0.8 * double(frame) / double(kTagFrames)); }
long frameOf(float v) { return std::lround((double(v) - 0.1) / 0.8 * double(kTagFrames)); }

// The monitor (two channels, interleaved) heard sound, then `seconds` of silence.
bool soundThenQuiet(const std::vector<float>& heard, double seconds) {
  const size_t quiet = size_t(seconds * 48000) * 2;
  return heard.size() > quiet && std::any_of(heard.begin(), heard.end() - long(quiet), [](float v) { return v != 0; }) &&
         std::all_of(heard.end() - long(quiet), heard.end(), [](float v) { return v == 0; });
}

// The frame of the first sound the monitor heard from sample `from` on; -1 for none.
long firstFrameHeardFrom(const std::vector<float>& heard, size_t from) {
  for (size_t i = from; i < heard.size(); ++i)
    if (heard[i] != 0) return frameOf(heard[i]);
  return -1;
}

// The output renders on a thread of its own that can take a crash, a fragment at a time; while
// paused it holds the audio it was given (latency() tells how much), and a flush or stop drops it:
// what the server held then is never played, as the monitor of the sink it plays to hears.
TEST(AudioOutputs, PulseAudioPlaybackRendersFragmentsOnACrashSafeThreadAndHoldsItsAudioWhilePaused) {
  testsupport::TempDir serverFolder;
  // A float sink at the output's rate and channels: the monitor hears the very samples rendered.
  testsupport::PulseServer server(serverFolder.path(), {"module-null-sink sink_name=heard format=float32le rate=48000 channels=2"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  const std::string address = server.address();
  auto result = testsupport::resultOfChild([&] {
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", address.c_str(), 1);
    setenv("PULSE_SINK", "heard", 1);
    PlaybackResult r;
    auto fail = [&](const char* why) {
      std::snprintf(r.why, sizeof r.why, "%s", why);
      return r;
    };
    testsupport::PulseMonitor monitor;
    std::string why;
    if (!monitor.start(address, "heard", 48000, 2, &why)) return fail("the monitor could not record");
    r.monitored = true;
    std::mutex mutex;
    std::condition_variable rendered;
    long frames = 0;
    const pthread_t owner = pthread_self();
    auto device = AudioDevice::newOutput();
    // Opened away from the window's thread, as a player's output is: the window's bound (0.4 s)
    // is too short for a connection under ThreadSanitizer on a loaded machine.
    device->setOpenSeconds(pulsewait::kBackgroundOpenSeconds);
    r.opened = device->open(48000, 2, [&](float* out, size_t n) {
      std::lock_guard lock(mutex);
      for (size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = tagOf(frames + long(i));
      r.largestRequest = std::max(r.largestRequest, n);
      r.everyCallHadASignalStack = r.everyCallHadASignalStack && SignalStack::hasStack();
      r.anyOnTheOwnerThread = r.anyOnTheOwnerThread || pthread_equal(pthread_self(), owner);
      frames += long(n);
      rendered.notify_all();
      return n;
    });
    if (!r.opened) return r;
    const auto renderedSoFar = [&] {
      std::lock_guard lock(mutex);
      return frames;
    };
    const auto soundFrom = [&](size_t from) {
      return monitor.waitUntil([from](const std::vector<float>& heard) {
        return heard.size() > from + 48000 / 10 * 2 &&
               std::any_of(heard.begin() + long(from), heard.end(), [](float v) { return v != 0; });
      }, 10.0);
    };
    r.fragment = device->fragmentFrames();
    device->start();
    {
      std::unique_lock lock(mutex);
      r.reached = rendered.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= 48000 / 2; });
    }
    device->pause();
    r.heldWhilePaused = device->latency();
    // Once the pause is heard, what the server holds waits; the flush drops it.
    if (!monitor.waitUntil([](const std::vector<float>& heard) { return soundThenQuiet(heard, 0.2); }, 10.0))
      return fail("the pause was not heard");
    const size_t heardBeforeFlush = monitor.heardSoFar();
    device->flush([&] { r.flushRanItsStep = true; });
    r.heldAfterFlush = device->latency();
    r.renderedAtFlush = renderedSoFar();
    device->start();
    {
      std::unique_lock lock(mutex);
      const long before = frames;
      rendered.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= before + 48000 / 10; });
    }
    if (!soundFrom(heardBeforeFlush)) return fail("nothing was heard after the flush");
    device->stop();
    r.heldAfterStop = device->latency();
    r.renderedAtStop = renderedSoFar();
    // Stopped, then started again: what the server held at the stop is not played.
    if (!monitor.waitUntil([](const std::vector<float>& heard) { return soundThenQuiet(heard, 0.2); }, 10.0))
      return fail("the stop was not heard");
    const size_t heardBeforeRestart = monitor.heardSoFar();
    device->start();
    if (!soundFrom(heardBeforeRestart)) return fail("nothing was heard after the stop and start");
    device->stop();
    device->close();
    const std::vector<float> heard = monitor.stop();
    r.heardAfterFlush = firstFrameHeardFrom(heard, heardBeforeFlush);
    r.heardAfterStop = firstFrameHeardFrom(heard, heardBeforeRestart);
    return r;
  });
  ASSERT_TRUE(result) << "the child did not report";
  const PlaybackResult& r = *result;
  ASSERT_TRUE(r.monitored) << r.why;
  ASSERT_TRUE(r.opened);
  ASSERT_EQ(r.why[0], '\0') << r.why;
  EXPECT_TRUE(r.reached) << "half a second was rendered";
  EXPECT_LE(r.largestRequest, r.fragment) << "one fragment per call";
  EXPECT_TRUE(r.everyCallHadASignalStack);
  EXPECT_FALSE(r.anyOnTheOwnerThread);
  EXPECT_GT(r.heldWhilePaused, 0.0) << "the server's buffer waits for the next start";
  EXPECT_LE(r.heldWhilePaused, 0.2);
  EXPECT_TRUE(r.flushRanItsStep);
  EXPECT_EQ(r.heldAfterFlush, 0.0);
  EXPECT_EQ(r.heldAfterStop, 0.0);
  // The first frame played after each is the first one rendered after it (a start may lose up to
  // 10 ms, the share the sink had mixed ahead); a frame from before it was held through it.
  constexpr long kStartSlack = 48000 / 100;
  EXPECT_GE(r.heardAfterFlush, r.renderedAtFlush) << "the server played what it held when flushed";
  EXPECT_LE(r.heardAfterFlush, r.renderedAtFlush + kStartSlack);
  EXPECT_GE(r.heardAfterStop, r.renderedAtStop) << "the server played what it held when stopped";
  EXPECT_LE(r.heardAfterStop, r.renderedAtStop + kStartSlack);
}

// What the volume row showed, and what the session told, as a server came, went and came back.
struct ServerMovesSeen {
  bool serverUp = false, serverBack = false;
  bool buttonBeforeServer = true;  // shown before any server answered (one virtual output)
  int came = 0, went = 0;          // the session's notifications
  bool allOnMain = true;           // every one arrived on the main thread
  double cameAfter = -1;           // seconds from the server's start to its notification
  bool buttonAfterCame = false;    // the route button shows the server's two outputs
  float volumeAfterCame = -1;      // the slider shows the server's volume
  double wentAfter = -1;           // seconds from the server's end to its notification
  bool buttonAfterWent = true;
  double backAfter = -1;           // seconds from the new server's start to its notification
  bool buttonAfterBack = false;
  bool switchedAfterBack = false;  // an output chosen after the restart reaches the new server
};

// The loop served for `seconds` at most, until `done` holds.
template <class Done>
bool serveMainUntil(double seconds, const Done& done) {
  const auto from = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count() > seconds) return false;
    RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

double outputsSecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// In the child: a volume row shown at a launch with no server; the server (two sinks) starts
// 0.5 s later, is killed, and starts again.
ServerMovesSeen volumeRowAsTheServerMoves(const std::filesystem::path& serverFolder) {
  unsetenv("MURMELIO_AUDIO");
  setenv("PULSE_SERVER", ("unix:" + (serverFolder / "native").string()).c_str(), 1);
  RunLoop::main().resetForTesting(false);
  ServerMovesSeen seen;
  auto& center = NSNotificationCenter::defaultCenter();
  auto came = center.addObserverForName(AVAudioSessionMediaServicesWereResetNotification, [&](const NSNotification&) {
    ++seen.came;
    seen.allOnMain = seen.allOnMain && RunLoop::main().isMainThread();
  });
  auto went = center.addObserverForName(AVAudioSessionMediaServicesWereLostNotification, [&](const NSNotification&) {
    ++seen.went;
    seen.allOnMain = seen.allOnMain && RunLoop::main().isMainThread();
  });
  auto row = MPVolumeView::create(CGRectMake(0, 0, 300, 40));
  auto slider = std::dynamic_pointer_cast<UISlider>(row->subviews().front());
  const auto buttonShown = [&] { return !row->routeButton()->isHidden(); };
  AudioDevice::probeBackendInBackground();  // as the program's launch does
  seen.buttonBeforeServer = buttonShown();
  serveMainUntil(0.5, [] { return false; });

  auto started = std::chrono::steady_clock::now();
  testsupport::PulseServer server(serverFolder, {"module-null-sink sink_name=second"});
  seen.serverUp = server.running();
  if (!seen.serverUp) return seen;
  if (serveMainUntil(5.0, [&] { return seen.came == 1; })) seen.cameAfter = outputsSecondsSince(started);
  seen.buttonAfterCame = buttonShown();
  seen.volumeAfterCame = slider ? slider->value() : -1;

  const auto killed = std::chrono::steady_clock::now();
  kill(server.pid(), SIGKILL);  // as a crash
  if (serveMainUntil(3.0, [&] { return seen.went == 1; })) {
    seen.wentAfter = outputsSecondsSince(killed);
    seen.buttonAfterWent = buttonShown();
  }
  started = std::chrono::steady_clock::now();
  server.restart(SIGKILL);  // another at the same address
  seen.serverBack = server.running();
  if (serveMainUntil(5.0, [&] { return seen.came == 2; })) seen.backAfter = outputsSecondsSince(started);
  seen.buttonAfterBack = buttonShown();
  seen.switchedAfterBack = AudioOutputs::setCurrentOutput("second") && AudioOutputs::currentOutput() == "second";
  return seen;
}

// The session tells on the main queue when a server comes, goes and comes back (here: started
// after the launch, then killed and started again), and the volume row follows: the server's
// outputs and volume once it came, none once it went, the new server's once it is back.
TEST(AudioOutputs, TheVolumeRowFollowsAServerThatComesGoesAndComesBack) {
  testsupport::TempDir serverFolder;
  const auto seen = testsupport::resultOfChild([&] { return volumeRowAsTheServerMoves(serverFolder.path()); });
  ASSERT_TRUE(seen) << "the child did not report";
  if (!seen->serverUp) SKIP_WITHOUT_SERVICE() << "no sound server of the test's own could be started here";
  std::printf("[ figures  ] came %.3f s after the start, went %.3f s after the kill, back %.3f s after the new start\n",
              seen->cameAfter, seen->wentAfter, seen->backAfter);
  EXPECT_FALSE(seen->buttonBeforeServer) << "no server yet: one output, no route button";
  EXPECT_TRUE(seen->allOnMain) << "a notification arrived off the main thread";
  ASSERT_GE(seen->cameAfter, 0) << "no word that the server came";
  EXPECT_LT(seen->cameAfter, 2.5) << "the server that came was found late";
  EXPECT_TRUE(seen->buttonAfterCame) << "the volume row does not show the server's two outputs";
  EXPECT_NEAR(seen->volumeAfterCame, 1.0f, 0.01) << "the slider does not show the server's volume";
  EXPECT_GE(seen->wentAfter, 0) << "no word that the server went";
  EXPECT_LT(seen->wentAfter, 1.0);
  EXPECT_FALSE(seen->buttonAfterWent) << "the volume row still shows the outputs of a server that went";
  ASSERT_TRUE(seen->serverBack);
  EXPECT_GE(seen->backAfter, 0) << "no word that the server came back";
  EXPECT_LT(seen->backAfter, 4.0);
  EXPECT_TRUE(seen->buttonAfterBack);
  EXPECT_TRUE(seen->switchedAfterBack) << "the session still talks to the server that went";
  EXPECT_EQ(seen->came, 2);
  EXPECT_EQ(seen->went, 1);
}

}  // namespace
