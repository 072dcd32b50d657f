// The system player on the virtual speaker and the virtual clock: one finish (or one decode
// error) on the main queue carrying the sender, rate with the played time counted at the sink,
// loops, seeking, pausing and the meters.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "MediaFixtures.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/VirtualOutputDevice.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mediafixtures;

// One delegate callback as RecordingDelegate sees it. sender is compared with the player's raw
// pointer, and at is the main loop's virtual time when the callback ran.
struct Event {
  AVAudioPlayer* sender;
  bool finished;  // false: decode error
  bool successfully;
  bool onMain;
  double at;  // loop time
  std::string error;
};

// Records the thread and the virtual time of each callback, so tests can check that it came on the
// main queue at the expected moment.
class RecordingDelegate : public AVAudioPlayerDelegate {
 public:
  std::vector<Event> events;
  void audioPlayerDidFinishPlaying(AVAudioPlayer* player, bool successfully) override {
    events.push_back({player, true, successfully, RunLoop::main().isMainThread(), RunLoop::main().now(), {}});
  }
  void audioPlayerDecodeErrorDidOccur(AVAudioPlayer* player, const std::string& error) override {
    events.push_back({player, false, false, RunLoop::main().isMainThread(), RunLoop::main().now(), error});
  }
};

class PlayerTest : public testing::Test {
 protected:
  // Opens a file from the temp dir and attaches the shared delegate before any playback. On
  // failure it returns null and shows the error.
  std::shared_ptr<AVAudioPlayer> open(const std::string& name) {
    std::string error;
    auto player = AVAudioPlayer::initWithContentsOfURL((dir / name).string(), &error);
    EXPECT_NE(player, nullptr) << error;
    if (player) player->setDelegate(delegate);
    return player;
  }
  // Advances the clock in device fragments until an event arrives or `limit` seconds passed.
  void playUntilEvent(double limit) {
    // Steps of 0.01 put the event within one step of its true time, and the limit ends the loop if
    // no event ever comes.
    const double start = RunLoop::main().now();
    while (delegate->events.empty() && RunLoop::main().now() - start < limit) RunLoop::main().advance(0.01);
  }

  testsupport::TempDir dir;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(PlayerTest, FinishArrivesOnceOnTheMainQueueWithTheSenderAfterTheLastFrame) {
  writeSineWav(dir / "one.wav", 1.0, 44100, 2);
  auto player = open("one.wav");
  ASSERT_TRUE(player);
  EXPECT_NEAR(player->duration(), 1.0, 1e-6);
  ASSERT_TRUE(player->play());
  // A second play while already playing still reports true.
  EXPECT_TRUE(player->play());  // already playing
  RunLoop::main().advance(0.5);
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->currentTime(), 0.5, 0.03);
  auto sink = VirtualOutputDevice::lastOpened();
  ASSERT_TRUE(sink);
  playUntilEvent(2.0);
  // An extra second after the finish checks that no second event arrives.
  RunLoop::main().advance(1.0);
  ASSERT_EQ(delegate->events.size(), 1u);
  const Event& e = delegate->events[0];
  EXPECT_EQ(e.sender, player.get());
  EXPECT_TRUE(e.finished);
  EXPECT_TRUE(e.successfully);
  EXPECT_TRUE(e.onMain);
  EXPECT_NEAR(e.at, 1.0, 0.03);
  // 44100 frames is exactly one second at 44100 Hz, so nothing past the last frame was rendered.
  EXPECT_EQ(sink->framesRendered(), 44100u);
  EXPECT_FALSE(player->isPlaying());
  // After finishing, the player stops and rewinds to 0.
  EXPECT_EQ(player->currentTime(), 0.0);
}

TEST_F(PlayerTest, TheSinkTakesTheFilesRateAndAtMostTwoChannels) {
  struct Case { int rate; int channels; uint32_t played; };
  // Mono stays mono and stereo stays stereo, while 4- and 6-channel files play as 2. The sink
  // opens at each file's own rate.
  for (const Case& c : {Case{8000, 1, 1}, Case{22050, 2, 2}, Case{16000, 4, 2}, Case{48000, 6, 2}}) {
    const std::string name = std::to_string(c.channels) + "ch.wav";
    writeSineWav(dir / name, 0.5, c.rate, c.channels);
    auto player = open(name);
    ASSERT_TRUE(player) << name;
    EXPECT_EQ(player->numberOfChannels(), c.played) << name;
    ASSERT_TRUE(player->play()) << name;
    RunLoop::main().advance(0.2);
    auto sink = VirtualOutputDevice::lastOpened();
    ASSERT_TRUE(sink) << name;
    EXPECT_EQ(sink->sampleRate(), double(c.rate)) << name;
    EXPECT_EQ(sink->channels(), c.played) << name;
    // A clear peak shows that real audio, not silence, reached the sink.
    EXPECT_GT(peakOf(sink->recentSamples()), 0.3f) << name;
    player->stop();
  }
}

TEST_F(PlayerTest, RateChangesThePlayedTimeAndKeepsThePitch) {
  writeSineWav(dir / "tone.wav", 1.0, 8000, 1, 500, 0.5);
  struct Case {
    float rate;
    double seconds;
  } cases[] = {{1.0f, 1.0}, {2.0f, 0.5}, {0.5f, 2.0}};
  // Traced: at rate 2 the 1 s file finishes after 0.5 s and the sink renders about 4000 frames at
  // 8000 Hz. Both the finish time and the frame count follow the played time, not the file's
  // length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    delegate->events.clear();
    auto player = open("tone.wav");
    ASSERT_TRUE(player);
    player->setEnableRate(true);
    player->setRate(c.rate);
    const double start = RunLoop::main().now();
    ASSERT_TRUE(player->play());
    auto sink = VirtualOutputDevice::lastOpened();
    playUntilEvent(3.0);
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_NEAR(delegate->events[0].at - start, c.seconds, 0.05);
    EXPECT_NEAR(double(sink->framesRendered()) / 8000.0, c.seconds, 0.05);
    // Same pitch: a 500 Hz sine crosses zero 1000 times a second whatever the rate.
    auto recent = sink->recentSamples();
    // Counting only the middle half of the recent samples skips the buffer's edges.
    const size_t from = recent.size() / 4, to = recent.size() * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (recent[i - 1] < 0) != (recent[i] < 0);
    EXPECT_NEAR(crossings / (double(to - from) / 8000.0), 1000.0, 40.0);
  }
}

TEST_F(PlayerTest, RateWithoutEnableRatePlaysAtNormalSpeed) {
  writeSineWav(dir / "tone.wav", 0.5, 8000);
  auto player = open("tone.wav");
  ASSERT_TRUE(player);
  player->setRate(2.0f);
  // The rate is stored and reported, but without setEnableRate(true) it does not change playback,
  // so the 0.5 s file ends at 0.5.
  EXPECT_EQ(player->rate(), 2.0f);
  player->play();
  playUntilEvent(2.0);
  ASSERT_EQ(delegate->events.size(), 1u);
  EXPECT_NEAR(delegate->events[0].at, 0.5, 0.03);
}

TEST_F(PlayerTest, CutOffFileGivesOneDecodeErrorAndNoFinish) {
  // The header declares 2 s but only 0.5 s of data follows, so playback runs out at 0.5.
  writeSineWav(dir / "cut.wav", 0.5, 8000, 1, 440, 0.5, /*declaredSeconds=*/2.0);
  auto player = open("cut.wav");
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->play());
  playUntilEvent(3.0);
  RunLoop::main().advance(1.0);
  // Even after another second there is exactly one event: the decode error, with no finish.
  ASSERT_EQ(delegate->events.size(), 1u);
  EXPECT_FALSE(delegate->events[0].finished);
  EXPECT_EQ(delegate->events[0].sender, player.get());
  EXPECT_TRUE(delegate->events[0].onMain);
  EXPECT_FALSE(delegate->events[0].error.empty());
  EXPECT_NEAR(delegate->events[0].at, 0.5, 0.03);
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(PlayerTest, MissingOrUnreadableFileGivesNoPlayer) {
  testsupport::writeFile(dir / "words.mp3", "no audio here");
  for (const char* name : {"missing.wav", "words.mp3"}) {
    std::string error;
    NSLogCapture log;
    // A missing file and a non-audio file both give no player, an error naming the file and one
    // log line naming it.
    EXPECT_EQ(AVAudioPlayer::initWithContentsOfURL((dir / name).string(), &error), nullptr) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(log.count(name), 1u);
  }
}

TEST_F(PlayerTest, LoopsSeeksAndPausesMoveTheEndAsExpected) {
  writeSineWav(dir / "one.wav", 1.0, 8000);
  struct Case {
    const char* what;
    int64_t loops;
    double startAt;
    double pauseFor;  // paused after 0.25 s of playing
    double finishAt;
  } cases[] = {
      {"one extra pass", 1, 0.0, 0.0, 2.0},
      {"started half way", 0, 0.5, 0.0, 0.5},
      {"paused a while", 0, 0.0, 0.7, 1.7},
  };
  // Traced: one extra loop plays the 1 s file twice and ends at 2.0. Starting at 0.5 leaves 0.5 to
  // play. Pausing for 0.7 after 0.25 pushes the end from 1.0 to 1.7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delegate->events.clear();
    auto player = open("one.wav");
    ASSERT_TRUE(player);
    player->setNumberOfLoops(c.loops);
    player->setCurrentTime(c.startAt);
    EXPECT_DOUBLE_EQ(player->currentTime(), c.startAt);
    const double start = RunLoop::main().now();
    ASSERT_TRUE(player->play());
    if (c.pauseFor > 0) {
      RunLoop::main().advance(0.25);
      player->pause();
      const double at = player->currentTime();
      RunLoop::main().advance(c.pauseFor);
      // While paused, the position does not move as the clock advances.
      EXPECT_EQ(player->currentTime(), at);
      EXPECT_FALSE(player->isPlaying());
      ASSERT_TRUE(player->play());
    }
    playUntilEvent(4.0);
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_TRUE(delegate->events[0].finished);
    EXPECT_NEAR(delegate->events[0].at - start, c.finishAt, 0.03);
  }
}

TEST_F(PlayerTest, MetersReadTheLevelOfWhatWasLastRendered) {
  writeSineWav(dir / "tone.wav", 1.0, 48000, 2, 1000, 0.5);
  auto player = open("tone.wav");
  ASSERT_TRUE(player);
  player->setMeteringEnabled(true);
  // Before anything is rendered, the meters sit at -160 dB.
  player->updateMeters();
  EXPECT_EQ(player->averagePowerForChannel(0), -160.0f);
  player->play();
  RunLoop::main().advance(0.3);
  player->updateMeters();
  for (size_t ch = 0; ch < 2; ++ch) {
    // A sine of amplitude 0.5 peaks at 20·log10(0.5), about -6.0 dB. Its average power is that of
    // the RMS 0.5/√2, about -9.0 dB.
    EXPECT_NEAR(player->peakPowerForChannel(ch), 20 * std::log10(0.5), 0.5);
    EXPECT_NEAR(player->averagePowerForChannel(ch), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.5);
  }
  // This file has no channel 2, so that channel reads as the -160 floor.
  EXPECT_EQ(player->averagePowerForChannel(2), -160.0f);
  player->setVolume(0.5f);
  // A further 0.05 s is rendered after the volume change. Halving the volume halves the peak to
  // 0.25, about -12.0 dB, so the meters read samples after the volume is applied.
  RunLoop::main().advance(0.05);
  player->updateMeters();
  EXPECT_NEAR(player->peakPowerForChannel(0), 20 * std::log10(0.25), 0.5);
}

}  // namespace
