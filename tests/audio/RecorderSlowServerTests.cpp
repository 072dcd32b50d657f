// Takes through a sound server slow to answer: a proxy holds a private server's first answer on
// every connection (a server busy elsewhere, a source resuming from suspend). An input that starts
// within five seconds of Record records from its first frame; one that has not started by then
// fails the take (told about five seconds after the press), files nothing and leaves no capture
// stream, also once the server answers. Pause and Stop before the input started: a pause keeps
// nothing from before the resume, a stop files an empty take at once in every format. The presses
// themselves never wait for the server. And a take whose server is killed while its delivery is
// stalled keeps, at Stop, what the stream received before the kill.
//
// Each take runs in a forked child with a real main loop (the recorder tells failures there).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "audio/Recorder.h"
#include "audio/RecorderDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioOutputs.h"
#include "platform/media/CaptureHooks.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SlowPulseProxy.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PulseServer;
using testsupport::SlowPulseProxy;

double secondsAfter(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr double kSineHz = 440;  // the server's sine source, its default input

// Serves the main loop (what the recorder tells arrives there) until `at` seconds after `from`.
void runLoopUntil(Clock::time_point from, double at) {
  while (secondsAfter(from) < at) {
    RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Notes when the take failed.
class FailureNotes : public RecorderDelegate {
 public:
  explicit FailureNotes(Clock::time_point pressed) : pressed_(pressed) {}
  void recorderDidFail(Recorder&, const std::string&) override {
    if (failedAfter < 0) failedAfter = secondsAfter(pressed_);
  }
  double failedAfter = -1;  // seconds from Record

 private:
  Clock::time_point pressed_;
};

// The capture streams the server lists (of any client); -1 when pactl failed.
int captureStreams(const std::string& server) {
  const std::string command = "PULSE_SERVER='" + server + "' pactl list short source-outputs";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
  return pclose(out) == 0 ? lines : -1;
}

// The presses of a take, in seconds from Record; negative: not pressed.
struct Script {
  double pause = -1;
  double resume = -1;
  double stop = 4;
  double waitAfter = 0;  // seconds the loop runs after the stop (or after a failure)
};

struct Outcome {
  bool filed = false;        // not failed, and its file is there
  bool fileLeft = false;     // a file is there whatever the take's state
  double failedAfter = -1;   // seconds from Record to the failure, when it failed
  double held = -1;          // seconds of tone the filed take holds
  double decoded = -1;       // seconds the filed take decodes to
  double longestPress = 0;   // the longest any press took
};

// In the child: a take of `format` through `server`, pressed as `script` says; the main loop runs
// between the presses.
Outcome takeThrough(const std::string& direct, const std::string& server, const std::string& clientConfig,
                    const std::filesystem::path& folder, int format, const Script& script) {
  setenv("MURMELIO_AUDIO", "pulse", 1);
  RunLoop::main().resetForTesting(false);
  // The audio session's connection is the program's from its launch, made while the server
  // answered; the take's input meets the slow server.
  setenv("PULSE_SERVER", direct.c_str(), 1);
  AudioDevice::probeBackendInBackground();  // the launch's: made on the audio control thread
  const auto connected = [] {  // the server's null sink is listed once the session is connected
    const auto outputs = AudioOutputs::outputs();
    return std::any_of(outputs.begin(), outputs.end(), [](const auto& o) { return o.uid == "silent"; });
  };
  for (int i = 0; i < 500 && !connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (void)AVAudioSession::sharedInstance().sampleRate();
  setenv("PULSE_SERVER", server.c_str(), 1);
  if (!clientConfig.empty()) setenv("PULSE_CLIENTCONFIG", clientConfig.c_str(), 1);
  Outcome o;
  const Clock::time_point pressed = Clock::now();
  const auto press = [&](auto call) {
    const auto at = Clock::now();
    call();
    o.longestPress = std::max(o.longestPress, secondsAfter(at));
  };
  std::shared_ptr<Recorder> r;
  press([&] {
    r = Recorder::createInstanceWithPath(folder.string(), format);
    r->prepareToRecord();
    r->record();
  });
  auto notes = std::make_shared<FailureNotes>(pressed);
  r->setDelegate(notes);
  const auto runUntil = [&](double at) { runLoopUntil(pressed, at); };
  if (script.pause >= 0) {
    runUntil(script.pause);
    press([&] { r->pause(); });
  }
  if (script.resume >= 0) {
    runUntil(script.resume);
    press([&] { r->record(); });
  }
  runUntil(script.stop);
  press([&] { r->stop(); });
  runUntil(script.stop + script.waitAfter);
  o.failedAfter = notes->failedAfter;
  o.fileLeft = std::filesystem::exists(r->recordURL());
  o.filed = !r->isFailed() && o.fileLeft;
  if (o.filed) {
    o.held = testsupport::toneSpan(r->recordURL(), kSineHz);
    o.decoded = audiofixtures::probe(r->recordURL()).duration;
  }
  return o;
}

struct SlowServer {
  testsupport::TempDir folder;
  std::unique_ptr<PulseServer> server;
  std::unique_ptr<SlowPulseProxy> proxy;
  bool start(double delay) {
    server = std::make_unique<PulseServer>(folder.path());
    if (!server->running()) return false;
    proxy = std::make_unique<SlowPulseProxy>(folder.path(), server->address().substr(5), delay);
    return proxy->ok();
  }
  std::string config() const { return proxy->clientEnvironment().at("PULSE_CLIENTCONFIG"); }
};

}  // namespace

// A 4 s take (WAV) through a server whose first answer comes late: half a second and two seconds
// late, the take is filed with the tone from the input's first frame to Stop; six seconds late,
// the take fails about five seconds after Record, files nothing, and the server lists no capture
// stream once it has answered. Record and Stop return at once.
TEST(RecorderSlowServer, anInputThatStartsWithinFiveSecondsRecordsOneLaterFailsTheTake) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const struct {
    double delay;
    bool filed;
  } cases[] = {{0.0, true}, {0.5, true}, {2.0, true}, {6.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first answer " << c.delay << " s late");
    SlowServer slow;
    if (!slow.start(c.delay)) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here";
    testsupport::TempDir takes;
    Script script;
    // The failing take is stopped after its five seconds, and the server then answers.
    if (!c.filed) script.stop = 6.5;
    script.waitAfter = c.filed ? 0 : 1.0;
    const Outcome o = testsupport::resultOfChild([&] {
                        return takeThrough(slow.server->address(), slow.proxy->address(), slow.config(), takes.path(), 7, script);
                      }).value_or(Outcome{});
    std::printf("[ figures  ] first answer %.1f s late: %s, failed after %.3f s, %.3f s of tone, longest press %.3f s\n",
                c.delay, o.filed ? "filed" : "not filed", o.failedAfter, o.held, o.longestPress);
    EXPECT_LT(o.longestPress, 0.5) << "a press waited for the server";
    if (c.filed) {
      EXPECT_TRUE(o.filed) << "the take was not filed (failed after " << o.failedAfter << " s)";
      // From the input's first frame (the late answer) to Stop.
      EXPECT_GE(o.held, script.stop - c.delay - 0.4);
      EXPECT_LE(o.held, script.stop + 0.1);
    } else {
      EXPECT_FALSE(o.fileLeft) << "the failed take left a file";
      EXPECT_NEAR(o.failedAfter, 5.0, 0.5) << "the failure was told at another time";
      EXPECT_EQ(captureStreams(slow.server->address()), 0) << "a capture stream outlived the failed take";
    }
  }
}

// Presses before the input started, on a server two seconds late (six for the failure): a Stop
// files an empty take at once; a Pause keeps nothing from before the Resume; a failure while
// paused files nothing. None of them waits for the server.
TEST(RecorderSlowServer, pauseAndStopBeforeTheFirstFrame) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const struct {
    const char* name;
    double delay;
    Script script;
    bool filed;
    double heldLow, heldHigh;  // seconds of tone a filed take holds
  } cases[] = {
      {"stopped before the first frame", 2.0, {-1, -1, 0.5, 2.5}, true, 0, 0},
      // The input opens at 2 s, while paused; resumed at 3 s, the take holds at most the 3 s to
      // Stop (a stream that waited since its open is made again, two seconds more) and nothing
      // from before the resume.
      {"paused before the first frame", 2.0, {0.5, 3.0, 6.0, 0}, true, 0.6, 3.25},
      {"failed while paused", 6.0, {0.5, -1, 6.5, 0}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowServer slow;
    if (!slow.start(c.delay)) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here";
    testsupport::TempDir takes;
    const Outcome o = testsupport::resultOfChild([&] {
                        return takeThrough(slow.server->address(), slow.proxy->address(), slow.config(), takes.path(), 7, c.script);
                      }).value_or(Outcome{});
    std::printf("[ figures  ] %s: %s, failed after %.3f s, %.3f s of tone, longest press %.3f s\n", c.name,
                o.filed ? "filed" : "not filed", o.failedAfter, o.held, o.longestPress);
    EXPECT_LT(o.longestPress, 0.5) << "a press waited for the server";
    EXPECT_EQ(o.filed, c.filed);
    if (!c.filed) {
      EXPECT_FALSE(o.fileLeft);
      EXPECT_NEAR(o.failedAfter, 5.0, 0.5);
    } else {
      EXPECT_GE(o.held, c.heldLow);
      EXPECT_LE(o.held, c.heldHigh);
    }
    EXPECT_EQ(captureStreams(slow.server->address()), 0) << "a capture stream outlived the take";
  }
}

// Stop before the first frame in every format: the empty take is filed and decodes.
TEST(RecorderSlowServer, aTakeStoppedBeforeItsFirstFrameDecodesInEveryFormat) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  SlowServer slow;
  if (!slow.start(6.0)) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here";
  for (int format = 0; format <= 8; ++format) {
    SCOPED_TRACE(Recorder::recorderForFormat(format)->format());
    testsupport::TempDir takes;
    const Outcome o = testsupport::resultOfChild([&] {
                        return takeThrough(slow.server->address(), slow.proxy->address(), slow.config(), takes.path(), format,
                                           Script{-1, -1, 0.3, 0});
                      }).value_or(Outcome{});
    EXPECT_TRUE(o.filed) << "failed after " << o.failedAfter << " s";
    EXPECT_GE(o.decoded, 0);
    EXPECT_LT(o.decoded, 0.1) << "an empty take decodes to more";
    EXPECT_LT(o.longestPress, 0.5);
  }
}

// The server killed while the take's delivery is stalled (a slow disk), Stop 0.2 s later: what
// the stream received before the kill is in the file. (The fault dropped what still waited for
// the stalled delivery at Stop.)
TEST(RecorderSlowServer, stopJustAfterTheServerDiedKeepsWhatCameBeforeItsDeath) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  testsupport::TempDir serverFolder, takes;
  PulseServer server(serverFolder.path());
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  struct Result {
    bool filed = false;
    double held = -1, killedAt = -1, decoded = -1;
  };
  const pid_t pid = server.pid();
  const Result result = testsupport::resultOfChild([&] {
                          setenv("MURMELIO_AUDIO", "pulse", 1);
                          setenv("PULSE_SERVER", server.address().c_str(), 1);
                          RunLoop::main().resetForTesting(false);
                          // The take's delivery stalls from 1 s after its stream opened to about 2.5 s.
                          auto stall = std::make_shared<CaptureHooks>();
                          stall->stallAfterSeconds = 1.0;
                          stall->stallSeconds = 1.5;
                          PulseAudioInputDevice::setPreferredSource("", stall);
                          Result res;
                          const auto pressed = Clock::now();
                          auto r = Recorder::createInstanceWithPath(takes.path().string(), 7);
                          r->prepareToRecord();
                          r->record();
                          const auto runUntil = [&](double at) { runLoopUntil(pressed, at); };
                          runUntil(2.0);
                          res.killedAt = secondsAfter(pressed);
                          kill(pid, SIGKILL);
                          runUntil(2.2);
                          r->stop();
                          res.filed = !r->isFailed() && std::filesystem::exists(r->recordURL());
                          if (res.filed) res.held = testsupport::toneSpan(r->recordURL(), kSineHz);
                          if (res.filed) res.decoded = testsupport::decode(r->recordURL()).seconds();
                          return res;
                        }).value_or(Result{});
  ASSERT_TRUE(result.filed) << "the take was not filed";
  std::printf("[ figures  ] killed %.3f s after Record: %.3f s of tone filed (%.3f s decoded)\n", result.killedAt,
              result.held, result.decoded);
  EXPECT_NEAR(result.held, result.killedAt, 0.3) << "the take lost what came before the kill";
}
