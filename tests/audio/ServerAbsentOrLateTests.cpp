// A sound server that is not there, or does not answer, when the program starts, and answers later
// (a desktop whose audio starts after the program, a server being restarted): the program follows
// it: a Record pressed two seconds after the server answers files a take with its audio, and a
// Play after it is heard on the server's sink. And a Play with no server at all: not shown playing, one message why, and nothing follows it.
//
// Each run is a forked child with a real main loop and the back end chosen as a user's program
// chooses it (MURMELIO_AUDIO unset); the child starts the server itself at the case's moment.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AmrFixtures.h"
#include "AudioFixtures.h"
#include "audio/ApplePlayer.h"
#include "audio/PlayerCneterDelegate.h"
#include "audio/PlayingCenter.h"
#include "audio/Recorder.h"
#include "audio/RecorderDelegate.h"
#include "library/RecordItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/render/InterfaceImages.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/ChildResult.h"
#include "tests/support/PulseMonitor.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToneAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PulseServer;

constexpr double kLateToneHz = 440;  // the server's sine source, its default input

double elapsedSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Serves the main loop for `seconds`.
void serveLoopFor(double seconds) {
  const auto from = Clock::now();
  while (elapsedSince(from) < seconds) {
    RunLoop::main().runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class FailureNote : public RecorderDelegate {
 public:
  void recorderDidFail(Recorder&, const std::string&) override { failed = true; }
  bool failed = false;
};

enum class Start { Absent, Frozen };

struct LateServerTake {
  bool serverUp = false;
  bool failed = false;
  bool filed = false;
  double held = -1;  // seconds of tone in the filed take
  double heard = -1;  // seconds of a tone played after the take that the sink's monitor heard
};

// Plays a 1 s tone with the system player while the server's sink is recorded: seconds heard
// above a whisper (a whole tone counts about 0.93 s: its zero crossings are quiet), -1 where the
// monitor could not record.
double heardOnTheSink(const std::string& server, const std::filesystem::path& tone) {
  constexpr uint32_t kMonitorRate = 48000;
  testsupport::PulseMonitor monitor;
  std::string why;
  if (!monitor.start(server, "silent", kMonitorRate, 1, &why)) return -1;
  const auto loud = [](const std::vector<float>& heard) {
    return double(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.05f; }));
  };
  auto player = ApplePlayer::create(tone.string());
  player->prepareToPlay();
  player->play();
  const auto from = Clock::now();
  while (elapsedSince(from) < 5.0 && !monitor.waitUntil([&](const auto& h) { return loud(h) >= 0.8 * kMonitorRate; }, 0))
    serveLoopFor(0.05);
  serveLoopFor(0.3);
  player->stop();
  return loud(monitor.stop()) / kMonitorRate;
}

// In the child: the launch's start with no server answering; the server comes `late` seconds
// later (started then, or let go after a freeze); 2 s after it answers, a 2 s take of WAV.
LateServerTake takeAfterALateServer(const std::filesystem::path& serverFolder, const std::filesystem::path& takes,
                             Start start, double late) {
  unsetenv("MURMELIO_AUDIO");
  setenv("PULSE_SERVER", ("unix:" + (serverFolder / "native").string()).c_str(), 1);
  RunLoop::main().resetForTesting(false);
  LateServerTake o;
  std::unique_ptr<PulseServer> server;
  if (start == Start::Frozen) {
    server = std::make_unique<PulseServer>(serverFolder);
    if (!server->running()) return o;
    kill(server->pid(), SIGSTOP);
  }
  AudioDevice::probeBackendInBackground();  // as the program's launch does
  serveLoopFor(late);
  if (start == Start::Absent) server = std::make_unique<PulseServer>(serverFolder);
  else kill(server->pid(), SIGCONT);
  o.serverUp = server->running();
  serveLoopFor(2.0);
  auto recorder = Recorder::createInstanceWithPath(takes.string(), 7);
  auto note = std::make_shared<FailureNote>();
  recorder->setDelegate(note);
  recorder->prepareToRecord();
  recorder->record();
  serveLoopFor(2.0);
  recorder->stop();
  serveLoopFor(0.3);
  o.failed = note->failed || recorder->isFailed();
  o.filed = !o.failed && std::filesystem::exists(recorder->recordURL());
  if (o.filed) o.held = testsupport::toneSpan(recorder->recordURL(), kLateToneHz);
  const std::filesystem::path tone = takes / "tone.m4a";
  if (audiofixtures::writeTone(tone.string(), 1.0)) o.heard = heardOnTheSink(server->address(), tone);
  return o;
}

TEST(ServerComesLater, ARecordAfterTheServerAnswersFilesItsAudioAndAPlayIsHeard) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  const struct {
    const char* name;
    Start start;
    double late;
  } cases[] = {
      {"absent, started 0.5 s after the launch", Start::Absent, 0.5},
      {"absent, started 5 s after the launch", Start::Absent, 5.0},
      {"frozen for 3.4 s at the launch", Start::Frozen, 3.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir serverFolder, takes;
    const LateServerTake o = testsupport::resultOfChild([&] {
                        return takeAfterALateServer(serverFolder.path(), takes.path(), c.start, c.late);
                      }).value_or(LateServerTake{});
    if (!o.serverUp) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here";
    std::printf("[ figures  ] %s: %s, %.3f s of tone; a 1 s tone played after it heard %.3f s\n", c.name,
                o.filed ? "filed" : (o.failed ? "failed" : "not filed"), o.held, o.heard);
    EXPECT_FALSE(o.failed) << "the take failed though the server answered";
    EXPECT_TRUE(o.filed);
    EXPECT_GE(o.held, 1.5) << "the take holds less than the server gave";
    EXPECT_GE(o.heard, 0.8) << "a Play after the server answered was not heard on its sink";
  }
}

// What the shared player told, and where it stood, after a Play with no sound server.
class CenterEvents : public PlayerCneterDelegate {
 public:
  void playerCannotPlay(PlayerBase*, const std::string& why) override {
    ++cannotPlay;
    reason = why;
  }
  void playerDidFinishPlaying(PlayerBase*) override { ++finished; }
  int cannotPlay = 0;
  int finished = 0;
  std::string reason;
};

struct PlaySeen {
  bool ok = false;
  bool playing = true;
  int cannotPlay = 0;
  int finished = 0;
  int64_t index = -1;
  double position = -1;
  bool toldNoServer = false;  // the message says that no sound server answers
};

// In the child: the list {first, second} in repeat-list mode, its first item played from 0.5 s
// with no sound server anywhere; the loop runs 1.5 s after the press.
PlaySeen playWithNoServer(const std::filesystem::path& first, const std::filesystem::path& second,
                          const std::filesystem::path& noServer) {
  unsetenv("MURMELIO_AUDIO");
  setenv("PULSE_SERVER", ("unix:" + noServer.string()).c_str(), 1);
  RunLoop::main().resetForTesting(false);
  InterfaceImages::install();  // the now-playing artwork is a drawn picture
  PlaySeen seen;
  auto center = PlayingCenter::create();
  auto events = std::make_shared<CenterEvents>();
  center->setDelegate(events);
  center->setRepeatMode(PlayerRepeatModeList);
  center->setItems(std::make_shared<PlayingCenter::Items>(
      PlayingCenter::Items{RecordItem::initWithPath(first.string()), RecordItem::initWithPath(second.string())}));
  center->playWithIndex(0, false);
  center->setCurrentTime(0.5);
  center->play();
  serveLoopFor(1.5);
  seen.playing = center->isPlaying();
  seen.cannotPlay = events->cannotPlay;
  seen.finished = events->finished;
  seen.index = center->currentIndex();
  seen.position = center->currentTime();
  seen.toldNoServer = events->reason.find("no sound server answers") != std::string::npos;
  center->stop();
  seen.ok = true;
  return seen;
}

TEST(PlayWithoutServer, IsNotShownPlayingStaysWhereItWasAndSaysWhyOnce) {
  testsupport::TempDir dir;
  mediafixtures::writeSineWav(dir / "a.wav", 1.0, 8000);
  mediafixtures::writeSineWav(dir / "b.wav", 1.0, 8000);
  amrfixtures::AmrBuilder().speech(7, 100, 440, 0.5).write(dir / "a.amr");
  for (const char* first : {"a.wav", "a.amr"}) {
    SCOPED_TRACE(first);
    const PlaySeen seen = testsupport::resultOfChild([&] {
                            return playWithNoServer(dir / first, dir / "b.wav", dir / "no-server");
                          }).value_or(PlaySeen{});
    ASSERT_TRUE(seen.ok) << "the child reported nothing";
    EXPECT_FALSE(seen.playing) << "shown playing with nothing to play on";
    EXPECT_EQ(seen.cannotPlay, 1) << "the user was not told once";
    EXPECT_TRUE(seen.toldNoServer) << "the message does not say that no sound server answers";
    EXPECT_EQ(seen.finished, 0) << "a play that never sounded ended its item";
    EXPECT_EQ(seen.index, 0) << "the next item came";
    EXPECT_NEAR(seen.position, 0.5, 0.05) << "the position moved";
  }
}

}  // namespace
