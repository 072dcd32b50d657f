// The two players on the virtual speaker and the virtual clock: play, pause and stop, the one
// finish event, seeks (also while playing), rate, and files that cannot be played.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AmrFixtures.h"
#include "audio/AMRPlayer.h"
#include "audio/ApplePlayer.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/VirtualOutputDevice.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using amrfixtures::AmrBuilder;

// One finish as the delegate saw it: which player sent it, whether it was successful, and the
// virtual clock time when it arrived. Tests check both how many arrived and when.
struct Finish {
  Player* player;
  bool successfully;
  double at;
};

// A delegate that appends every finish to `events`. It is held by shared_ptr so the fixture and
// each player created in a test share one log.
class FinishLog : public PlayerDelegate {
 public:
  std::vector<Finish> events;
  void playerDidFinishPlaying(Player* player, bool successfully) override {
    events.push_back({player, successfully, RunLoop::main().now()});
  }
};

class PlayerTest : public testing::Test {
 protected:
  // Creates a player of a fixed type and attaches the shared log before returning it, so no finish
  // can arrive unrecorded. It is used where only the AMR player is under test.
  template <class P>
  std::shared_ptr<P> open(const std::string& path) {
    auto player = P::create(path);
    player->setDelegate(log);
    return player;
  }
  // Advances in device fragments until a finish arrives or `limit` seconds passed.
  void playUntilFinish(double limit) {
    const double start = RunLoop::main().now();
    while (log->events.empty() && RunLoop::main().now() - start < limit) RunLoop::main().advance(0.01);
  }
  // Counts the frames that the most recently opened virtual output device reports as heard, or 0
  // if none was opened. It reads only the last-opened device, so it reflects the player a test
  // created last.
  uint64_t audible() {
    auto sink = VirtualOutputDevice::lastOpened();
    return sink ? sink->framesAudible() : 0;
  }

  testsupport::TempDir dir;
  std::shared_ptr<FinishLog> log = std::make_shared<FinishLog>();
};

// "amr" selects AMRPlayer. Any other kind, including "wav" and the "wav" kind given a ".mp3" file,
// goes to ApplePlayer, so each loop runs the same checks on both players.
std::shared_ptr<Player> makePlayer(const std::string& kind, const std::string& path) {
  if (kind == "amr") return AMRPlayer::create(path);
  return ApplePlayer::create(path);
}

// --- Both players ---

TEST_F(PlayerTest, PlayPauseAndStopFollowThePlayingFlag) {
  // 100 AMR frames of 20 ms each make 2 s, the same length as the WAV, so one duration check
  // covers both kinds.
  AmrBuilder().speech(0, 100).write(dir / "a.amr");
  mediafixtures::writeSineWav(dir / "a.wav", 2.0, 8000);
  for (const char* kind : {"amr", "wav"}) {
    SCOPED_TRACE(kind);
    auto player = makePlayer(kind, (dir / (std::string("a.") + kind)).string());
    // The log is shared by both loop iterations, so the final empty check also shows that the
    // first kind sent nothing late.
    player->setDelegate(log);
    EXPECT_TRUE(player->isOpen());
    EXPECT_NEAR(player->duration(), 2.0, 1e-6);
    player->pause();  // not playing: nothing happens
    EXPECT_FALSE(player->playing());
    ASSERT_TRUE(player->play());
    // A second play on a playing player still returns true and must leave playback running.
    EXPECT_TRUE(player->play());  // already playing
    EXPECT_TRUE(player->playing());
    RunLoop::main().advance(0.5);
    const uint64_t heard = audible();
    // At 8000 Hz, 0.5 s is 4000 frames. The bound of 3000 allows for device fragments that have
    // not yet been reported as heard.
    EXPECT_GT(heard, 3000u);
    player->pause();
    EXPECT_FALSE(player->playing());
    RunLoop::main().advance(0.5);
    EXPECT_EQ(audible(), heard);  // silent while paused
    ASSERT_TRUE(player->play());
    RunLoop::main().advance(0.3);
    EXPECT_GT(audible(), heard);
    player->stop();
    EXPECT_FALSE(player->playing());
    player->stop();  // a second stop does nothing
    // Advancing 3 s, past the 2 s length, shows that stop prevents any finish, successful or not.
    RunLoop::main().advance(3.0);
    EXPECT_TRUE(log->events.empty());
  }
}

TEST_F(PlayerTest, AFileThatPlaysToItsEndSendsOneSuccessfulFinish) {
  AmrBuilder().speech(0, 53).write(dir / "a.amr");  // 1.06 s: the last buffer holds three frames
  mediafixtures::writeSineWav(dir / "a.wav", 1.06, 8000);
  for (const char* kind : {"amr", "wav"}) {
    SCOPED_TRACE(kind);
    // The log outlives each iteration, so it is cleared before each kind to keep the count at one
    // per player.
    log->events.clear();
    auto player = makePlayer(kind, (dir / (std::string("a.") + kind)).string());
    player->setDelegate(log);
    const double start = RunLoop::main().now();
    ASSERT_TRUE(player->play());
    playUntilFinish(3.0);
    // The extra second after the first finish would catch a second finish event.
    RunLoop::main().advance(1.0);
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->events[0].player, player.get());
    EXPECT_TRUE(log->events[0].successfully);
    // Reported once the last frames were heard, not when the reader reached the end.
    EXPECT_NEAR(log->events[0].at - start, 1.06, 0.05);
    // 1.06 × 8000 = 8480 frames should have reached the speaker. The ±200 covers about one device
    // fragment.
    EXPECT_NEAR(double(audible()), 1.06 * 8000, 200);
    EXPECT_TRUE(player->playing());  // the shared player pauses or restarts it
  }
}

TEST_F(PlayerTest, ASeekWhilePlayingKeepsPlayingToTheEnd) {
  // 100 frames of mode 7 make 2 s, the same as the WAV.
  AmrBuilder().speech(7, 100).write(dir / "a.amr");
  mediafixtures::writeSineWav(dir / "a.wav", 2.0, 8000);
  for (const char* kind : {"amr", "wav"}) {
    SCOPED_TRACE(kind);
    log->events.clear();
    auto player = makePlayer(kind, (dir / (std::string("a.") + kind)).string());
    player->setDelegate(log);
    const double start = RunLoop::main().now();
    ASSERT_TRUE(player->play());
    RunLoop::main().advance(0.3);
    // The seek to 1.5 s happens 0.3 s in, leaving 0.5 s to play.
    player->setCurrentTime(1.5);
    // 0.61 is the 0.6 s of queued read-ahead that the pause test allows, plus a margin.
    EXPECT_NEAR(player->currentTime(), 1.5, 0.61);  // the AMR read position runs ahead
    playUntilFinish(3.0);
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_TRUE(log->events[0].successfully);
    // 0.3 s before the seek, 0.5 s after it.
    EXPECT_NEAR(log->events[0].at - start, 0.8, 0.05);
  }
}

TEST_F(PlayerTest, RateTwoPlaysInHalfTheTime) {
  AmrBuilder().speech(0, 100).write(dir / "a.amr");
  mediafixtures::writeSineWav(dir / "a.wav", 2.0, 8000);
  for (const char* kind : {"amr", "wav"}) {
    SCOPED_TRACE(kind);
    log->events.clear();
    auto player = makePlayer(kind, (dir / (std::string("a.") + kind)).string());
    player->setDelegate(log);
    // The rate is set before play, so the whole 2 s file runs at double speed and should finish
    // after 2.0 / 2 = 1.0 s, ±0.1.
    player->setRate(2.0f);
    EXPECT_FLOAT_EQ(player->rate(), 2.0f);
    const double start = RunLoop::main().now();
    ASSERT_TRUE(player->play());
    playUntilFinish(3.0);
    ASSERT_EQ(log->events.size(), 1u);
    EXPECT_NEAR(log->events[0].at - start, 1.0, 0.1);
  }
}

TEST_F(PlayerTest, AFileThatCannotBeOpenedNeverPlays) {
  // The text files have audio extensions but no audio. The ".mp3" one goes to ApplePlayer because
  // makePlayer chooses by kind, not by extension.
  testsupport::writeFile(dir / "text.amr", "not audio at all");
  testsupport::writeFile(dir / "text.mp3", "not audio at all");
  const struct { const char* kind; const char* name; } cases[] = {
      {"amr", "text.amr"}, {"amr", "missing.amr"}, {"wav", "text.mp3"}, {"wav", "missing.wav"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures log lines while in scope. One line of our own is expected per failed open; lines
    // starting with "FFmpeg: " are excluded.
    NSLogCapture logs;
    auto player = makePlayer(c.kind, (dir / c.name).string());
    player->setDelegate(log);
    EXPECT_EQ(logs.linesExcept("FFmpeg: ").size(), 1u) << testing::PrintToString(logs.lines());
    EXPECT_FALSE(player->isOpen());
    EXPECT_EQ(player->duration(), 0);
    EXPECT_EQ(player->currentTime(), 0);
    // A player that failed to open still reports the default rate of 1.0.
    EXPECT_FLOAT_EQ(player->rate(), 1.0f);
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->playing());
    // A seek on a player that is not open leaves the position at 0.
    player->setCurrentTime(1.0);
    EXPECT_EQ(player->currentTime(), 0);
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(log->events.empty());
  }
}

// --- The AMR player ---

TEST_F(PlayerTest, AmrDurationsAndSeeksFollowTheFrameHeaders) {
  // 50 frames of 12.2 kbit/s then 50 of 4.75: 2 s. Times map to frames, not to bytes.
  auto player = open<AMRPlayer>(AmrBuilder().speech(7, 50).speech(0, 50).write(dir / "mix.amr"));
  EXPECT_NEAR(player->duration(), 2.0, 1e-9);
  // Seeks round down to the start of the 20 ms frame they fall in. For example, 1.37 s is in frame
  // 68 (1.37 / 0.02 = 68.5), which starts at 1.36 s. 2.0 s is exactly the end and is accepted;
  // 2.01 s is past it and resets the position to 0.
  const struct { double to, expected; } cases[] = {{1.0, 1.0}, {0.51, 0.50}, {1.37, 1.36}, {2.0, 2.0}, {2.01, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    player->setCurrentTime(c.to);
    EXPECT_NEAR(player->currentTime(), c.expected, 1e-9);
  }
}

TEST_F(PlayerTest, AmrPauseThenPlayResumesWhereThePauseWasHeard) {
  // 150 frames are 3 s.
  auto player = open<AMRPlayer>(AmrBuilder().speech(0, 150).write(dir / "a.amr"));
  const double start = RunLoop::main().now();
  ASSERT_TRUE(player->play());
  RunLoop::main().advance(0.5);
  // While playing, currentTime reports how far the reader has got, which can be ahead of what has
  // been heard.
  const double readAhead = player->currentTime();
  EXPECT_GE(readAhead, 0.5);
  EXPECT_LE(readAhead, 0.5 + 0.6 + 1e-9);
  player->pause();
  // The virtual output holds nothing: 0.5 s were heard, and the position goes back there.
  EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
  // No frames are heard during the 1 s pause.
  RunLoop::main().advance(1.0);
  ASSERT_TRUE(player->play());
  playUntilFinish(4.0);
  ASSERT_EQ(log->events.size(), 1u);
  // 0.5 s heard, a 1 s pause, then the rest from there: nothing of what was queued is skipped.
  EXPECT_NEAR(log->events[0].at - start, 0.5 + 1.0 + (3.0 - 0.5), 0.05);
}

TEST_F(PlayerTest, AmrFileWithoutFramesEndsAtOnceUnsuccessfully) {
  auto player = open<AMRPlayer>(AmrBuilder().write(dir / "empty.amr"));
  EXPECT_TRUE(player->isOpen());
  EXPECT_EQ(player->duration(), 0);
  // play returns true on an open file with zero length. The unsuccessful finish arrives from the
  // run loop, not during the play call.
  EXPECT_TRUE(player->play());
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(log->events.size(), 1u);
  EXPECT_FALSE(log->events[0].successfully);
  // The extra second shows that no second finish follows.
  RunLoop::main().advance(1.0);
  EXPECT_EQ(log->events.size(), 1u);
}

TEST_F(PlayerTest, AmrPlayerReleasedWhilePlayingSendsNothingLater) {
  auto player = open<AMRPlayer>(AmrBuilder().speech(0, 20).write(dir / "a.amr"));
  ASSERT_TRUE(player->play());
  RunLoop::main().advance(0.1);
  // Dropping the test's reference while frames are still queued must not lead to a delegate call
  // afterwards.
  player.reset();
  RunLoop::main().advance(1.0);
  EXPECT_TRUE(log->events.empty());
}

}  // namespace
