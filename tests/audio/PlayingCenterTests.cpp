// The shared player and its play queue on the virtual speaker and the virtual clock: events to
// the delegate, the end-of-item rules by repeat mode and order, A-B repeat, the sleep timer,
// skips, now-playing information, remote commands, route changes, interruptions, and files
// that cannot play to their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AmrFixtures.h"
#include "AudioFixtures.h"
#include "audio/ID3Tags.h"
#include "audio/PlayingCenter.h"
#include "library/RecordItem.h"
#include "library/Settings.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/media/MprisPublisher.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

// Records delegate calls by name, in order. Status ticks and auto-pause updates are only counted,
// because they arrive on every timer tick and would swamp the sequence.
class EventLog : public PlayerCneterDelegate {
 public:
  std::vector<std::string> events;  // every event but the status ticks
  int statusEvents = 0;
  int autoPauseUpdates = 0;
  void playerDidPlay(PlayerBase*) override { events.push_back("play"); }
  void playerDidPause(PlayerBase*) override { events.push_back("pause"); }
  void playerDidStop(PlayerBase*) override { events.push_back("stop"); }
  void playerDidFinishPlaying(PlayerBase*) override { events.push_back("finish"); }
  void playerCurrentIndexDidChange(PlayerBase*) override { events.push_back("index"); }
  void playerNeedUpdateStatus(PlayerBase*) override { ++statusEvents; }
  void playerNeedUpdateAutoPause(PlayerBase*) override { ++autoPauseUpdates; }
  // The number of times one event name occurs in `events`.
  size_t count(const std::string& name) const { return size_t(std::count(events.begin(), events.end(), name)); }
};

// The now-playing information as published: one entry per publish (title and elapsed time).
class PublishLog {
 public:
  // Subscribes to now-playing changes and stores the current publish count, so only publishes made
  // after construction are recorded.
  PublishLog() {
    token_ = NSNotificationCenter::defaultCenter().addObserverForName(MPNowPlayingInfoDidChangeNotification,
                                                                       [this](const NSNotification&) { look(); });
    seen_ = MPNowPlayingInfoCenter::defaultCenter().publishCount();
  }
  struct Entry {
    std::string title;
    double elapsed;
  };
  std::vector<Entry> entries;
  // The titles of the publishes that start an item from `from` seconds: the plays, in order.
  std::string starts(double from = 0) const {
    std::string s;
    for (const auto& e : entries)
      if (std::fabs(e.elapsed - from) < 1e-6) s += e.title;
    return s;
  }

 private:
  // A publish with no information dictionary is recorded as "-" with elapsed -1. No start position
  // matches that.
  void look() {
    auto& center = MPNowPlayingInfoCenter::defaultCenter();
    if (center.publishCount() == seen_) return;  // a change of the playback state only
    seen_ = center.publishCount();
    auto info = center.nowPlayingInfo();
    if (!info) {
      entries.push_back({"-", -1});
      return;
    }
    // Stand-alone items show their path without the extension: keep the name.
    entries.push_back({std::filesystem::path(std::get<std::string>(info->at(MPMediaItemPropertyTitle))).filename().string(),
                       std::get<double>(info->at(MPNowPlayingInfoPropertyElapsedPlaybackTime))});
  }
  // Keeps the observer registered for as long as the log exists. The handler captures `this`.
  std::shared_ptr<NSNotificationCenter::Token> token_;
  // The publish count at the last recorded publish. Notifications that do not change it are
  // ignored.
  uint64_t seen_ = 0;
};

class PlayingCenterTest : public testing::Test {
 protected:
  // Remote commands are reset before the center is created, so the counts of registered targets
  // start at zero. The delegate is attached before any play, so the first events are recorded too.
  void SetUp() override {
    InterfaceImages::install();  // the now-playing artwork is a drawn picture
    MPRemoteCommandCenter::sharedCommandCenter().resetForTesting();
    center = PlayingCenter::create();
    center->setDelegate(log);
  }
  // stop releases the center's player. The command reset clears any targets left for the next
  // test.
  void TearDown() override {
    center->stop();
    MPRemoteCommandCenter::sharedCommandCenter().resetForTesting();
  }
  // A tone WAV named `name` (one letter: its title) of `seconds`.
  RecordItem::Ptr wav(const std::string& name, double seconds) {
    mediafixtures::writeSineWav(dir / (name + ".wav"), seconds, 8000);
    return RecordItem::initWithPath((dir / (name + ".wav")).string());
  }
  // Wraps an existing file or folder in `dir` without writing anything.
  RecordItem::Ptr item(const std::string& file) { return RecordItem::initWithPath((dir / file).string()); }
  // Puts the items in a shared array. The center keeps this same array, so later erasures on it
  // are seen by the center.
  std::shared_ptr<PlayingCenter::Items> list(std::vector<RecordItem::Ptr> items) {
    return std::make_shared<PlayingCenter::Items>(std::move(items));
  }
  // Advances in device fragments until `done` or `limit` seconds passed.
  void runFor(double limit, const std::function<bool()>& done = [] { return false; }) {
    const double start = RunLoop::main().now();
    while (!done() && RunLoop::main().now() - start < limit) RunLoop::main().advance(0.01);
  }
  // True once any finish has been recorded since the log was last cleared.
  bool finished() const { return log->count("finish") > 0; }

  testsupport::TempDir dir;
  std::shared_ptr<PlayingCenter> center;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(PlayingCenterTest, PlayPauseAndStopReachTheDelegateInOrder) {
  // The same sequence is checked through the center for a WAV and for an AMR file.
  for (const char* kind : {"wav", "amr"}) {
    SCOPED_TRACE(kind);
    log->events.clear();
    RecordItem::Ptr a;
    if (std::string(kind) == "amr") {
      amrfixtures::AmrBuilder().speech(0, 100).write(dir / "A.amr");
      a = item("A.amr");
    } else {
      a = wav("A", 2.0);
    }
    auto items = list({a});
    center->setItems(items);
    EXPECT_EQ(center->items(), items);  // the very array, not a copy
    EXPECT_FALSE(center->isPlaying());
    // Passing true makes A current and starts it. The expected event list shows "play" arriving
    // before "index".
    center->playWithIndex(0, true);
    EXPECT_EQ(center->currentItem(), a);
    EXPECT_EQ(center->currentIndex(), 0);
    EXPECT_TRUE(center->isPlaying());
    EXPECT_NEAR(center->duration(), 2.0, 1e-6);
    const int ticksBefore = log->statusEvents;
    RunLoop::main().advance(0.5);
    // 0.5 s of 0.01 s ticks is 50 status events. 45 allows for a few being merged.
    EXPECT_GE(log->statusEvents - ticksBefore, 45);  // the 0.01 s status timer
    // The level is above zero while the tone plays and exactly zero once paused.
    EXPECT_GT(center->averagePower(), 0.01f);
    center->pause();
    center->pause();  // not playing: nothing
    EXPECT_FALSE(center->isPlaying());
    EXPECT_EQ(center->averagePower(), 0);
    center->play();
    EXPECT_TRUE(center->isPlaying());
    center->stop();
    EXPECT_FALSE(center->isPlaying());
    // stop drops the list, the current item and the player all together.
    EXPECT_EQ(center->items(), nullptr);
    EXPECT_EQ(center->currentItem(), nullptr);
    EXPECT_EQ(center->audioPlayer(), nullptr);
    // stop sends a "pause" before its "stop". The second pause sent nothing, so "pause" appears
    // twice, once from the pause call and once from stop.
    EXPECT_EQ(log->events, (std::vector<std::string>{"play", "index", "pause", "play", "pause", "stop"}));
    center->stop();  // nothing more without a player
    EXPECT_EQ(log->count("stop"), 1u);
  }
}

TEST_F(PlayingCenterTest, EndOfItemRulesByRepeatModeAndOrder) {
  // Three items of 0.2 s, starting at A, watched for 2.4 s (room for eleven plays). `plays` is
  // the sequence of item starts.
  const struct Row {
    PlayerRepeatMode mode;
    bool random;
    bool finishes;
    std::function<bool(const std::string&)> plays;
  } rows[] = {
      {0, false, true, [](const std::string& s) { return s == "A"; }},
      {1, false, false, [](const std::string& s) { return s.size() >= 8 && s == std::string(s.size(), 'A'); }},
      {2, false, true, [](const std::string& s) { return s == "ABC"; }},
      {3, false, false, [](const std::string& s) { return s.size() >= 8 && s.substr(0, 8) == "ABCABCAB"; }},
      {0, true, true, [](const std::string& s) { return s == "ABC" || s == "ACB"; }},
      {2, true, true, [](const std::string& s) { return s == "ABC" || s == "ACB"; }},
      // The last item of a pass plays once more, then a new pass begins without it.
      {1, true, false,
       [](const std::string& s) {
         // Either first pass counts, with its last item repeated. For example, "ACBBA…" or
         // "ACBBC…" passes, while "ACBBB…" fails because s[4] equals s[3]. At least six starts are
         // needed to show the loop goes on.
         return s.size() >= 6 && (s.substr(0, 4) == "ABCC" || s.substr(0, 4) == "ACBB") && s[4] != s[3];
       }},
      {3, true, false,
       [](const std::string& s) {
         // The first three starts cover A, B and C in some order, and the next two differ from
         // each other. For example, "ACBAC…" passes while "ACBAA…" fails.
         return s.size() >= 8 && std::set<char>(s.begin(), s.begin() + 3) == std::set<char>{'A', 'B', 'C'} &&
                std::set<char>(s.begin() + 3, s.begin() + 5).size() == 2;
       }},
  };
  auto a = wav("A", 0.2), b = wav("B", 0.2), c = wav("C", 0.2);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << (row.random ? " random" : " sequential"));
    log->events.clear();
    // Mode and order are set before the list and the play, and each row ends with stop, so nothing
    // carries over from one row to the next.
    center->setRepeatMode(row.mode);
    center->setIsRandom(row.random);
    center->setItems(list({a, b, c}));
    // The log is created after setItems and before the play, so only this row's starts are
    // counted.
    PublishLog published;
    center->playWithIndex(0, true);
    // Rows that finish stop waiting at the finish. Looping rows run the full 2.4 s.
    runFor(2.4, [&] { return finished(); });
    EXPECT_EQ(finished(), row.finishes);
    EXPECT_TRUE(row.plays(published.starts())) << published.starts();
    if (row.finishes) {
      EXPECT_FALSE(center->isPlaying());
      // A finished queue has its position back at 0.
      EXPECT_NEAR(center->currentTime(), 0, 1e-6);
    } else {
      EXPECT_TRUE(center->isPlaying());
    }
    center->stop();
  }
}

TEST_F(PlayingCenterTest, PreviousAndNextWrapAroundTheList) {
  auto a = wav("A", 1), b = wav("B", 1), c = wav("C", 1);
  for (PlayerRepeatMode mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    center->setRepeatMode(mode);
    center->setItems(list({a, b, c}));
    // Passing false makes A current without starting it.
    center->playWithIndex(0, false);
    // Going back from the first item wraps to the last, C, in every repeat mode.
    center->previousItem();
    EXPECT_EQ(center->currentItem(), c);
    EXPECT_FALSE(center->isPlaying());  // nothing played: the new item does not start
    center->play();
    center->nextItem();
    EXPECT_EQ(center->currentItem(), a);
    EXPECT_TRUE(center->isPlaying());  // playing: the new item plays on
    // The remote commands step through the list too.
    MPRemoteCommandCenter::sharedCommandCenter().nextTrackCommand().send();
    EXPECT_EQ(center->currentItem(), b);
    MPRemoteCommandCenter::sharedCommandCenter().previousTrackCommand().send();
    EXPECT_EQ(center->currentItem(), a);
  }
}

TEST_F(PlayingCenterTest, PlayWithIndexOnlyResumesTheCurrentItemAndIgnoresIndicesOutside) {
  auto a = wav("A", 1), b = wav("B", 1);
  center->setItems(list({a, b}));
  // Index 1 becomes current without playing, which sends one index event.
  center->playWithIndex(1, false);
  auto player = center->audioPlayer();
  EXPECT_EQ(log->count("index"), 1u);
  // -1, 2 (one past the end) and kNotFound are all ignored: the same player stays, still paused.
  for (int64_t index : {int64_t(-1), int64_t(2), PlayingCenter::kNotFound}) {
    center->playWithIndex(index, false);
    EXPECT_EQ(center->audioPlayer(), player);
    EXPECT_FALSE(center->isPlaying());
  }
  // The index of the current item with true resumes the existing player rather than making a new
  // one, so no second index event is sent.
  center->playWithIndex(1, true);
  EXPECT_EQ(center->audioPlayer(), player);  // the same player, resumed
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(log->count("index"), 1u);
}

TEST_F(PlayingCenterTest, AListOfOneItemSkipsBySecondsAndRepeatsWithANewPlayer) {
  auto a = wav("A", 12);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  center->setCurrentTime(3);
  center->previousItem();  // 5 s back from 3 s: 0
  EXPECT_NEAR(center->currentTime(), 0, 0.02);
  center->setCurrentTime(9);
  center->nextItem();  // 5 s on from 9 s: the end, 12 s
  EXPECT_NEAR(center->currentTime(), 12, 0.02);
  // With one item, previous and next skip by 5 s instead of changing items, so no index event is
  // added to the initial one.
  EXPECT_EQ(log->count("index"), 1u);

  // List repeat is set, then the position is moved to 0.1 s before the 12 s end.
  center->setRepeatMode(PlayerRepeatModeList);
  center->setCurrentTime(11.9);
  auto first = center->audioPlayer();
  // Repeating a one-item list swaps in a new player for the same item instead of seeking, and
  // sends no finish.
  runFor(0.5, [&] { return center->audioPlayer() != first; });
  EXPECT_NE(center->audioPlayer(), first);
  EXPECT_EQ(center->currentItem(), a);
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(log->count("finish"), 0u);
}

TEST_F(PlayingCenterTest, SkipsClampAtBothEnds) {
  // 400 frames of 20 ms make 8 s, the same as the WAV written next.
  amrfixtures::AmrBuilder().speech(0, 400).write(dir / "A.amr");  // 8 s
  // Only the file is needed; item(file) builds the item again inside the loop.
  wav("B", 8);
  for (const char* file : {"A.amr", "B.wav"}) {
    SCOPED_TRACE(file);
    center->setItems(list({item(file)}));
    center->playWithIndex(0, false);
    // Each skip moves 5 s and clamps to the file: back from 3 gives 0, back from 7 gives 2,
    // forward from 2 gives 7, and forward from 6 gives the 8 s end.
    const struct { double at; bool back; double expected; } cases[] = {
        {3, true, 0}, {7, true, 2}, {2, false, 7}, {6, false, 8}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.at);
      center->setCurrentTime(c.at);
      const int before = log->statusEvents;
      if (c.back) center->rewindSeconds();
      else center->forwardSeconds();
      EXPECT_NEAR(center->currentTime(), c.expected, 0.02);
      // Each skip sends exactly one status event of its own.
      EXPECT_EQ(log->statusEvents, before + 1);
    }
  }
}

TEST_F(PlayingCenterTest, ABRepeatJumpsBackAtBAndRestartsAtAAtTheEnd) {
  auto a = wav("A", 3);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  // A at 1.0 s and B at 2.0 s both lie within the 3 s file, so repeat turns on.
  center->setATime(1.0);
  center->setBTime(2.0);
  ASSERT_TRUE(center->isAbRepeatON());
  runFor(1.9);
  EXPECT_NEAR(center->currentTime(), 1.9, 0.03);
  runFor(0.15);  // passes 2.0 within a status tick and goes back to 1.0
  // The position is back near 1.0 s, plus the few hundredths played after the jump.
  EXPECT_LT(center->currentTime(), 1.2);
  // With B past the end of the file, the end restarts at A.
  center->setBTime(5.0);
  // After the jump, playing continues from about 1.05 s. Within 2.5 s it reaches the 3 s end,
  // where a restart at A shows up as a start of "A" from 1.0 s.
  PublishLog published;
  runFor(2.5);
  EXPECT_EQ(published.starts(1.0), "A");
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(log->count("finish"), 0u);

  // Repeat is on only when 0 ≤ A < B. B may lie past the 3 s end, as in 0–5. Equal points, A after
  // B, and a negative A all leave it off.
  const struct { double a, b; bool on; } ranges[] = {{0, 0, false}, {15, 10, false}, {0, 5, true}, {-1, 5, false}, {3, 3, false}};
  for (const auto& r : ranges) {
    center->setATime(r.a);
    center->setBTime(r.b);
    EXPECT_EQ(center->isAbRepeatON(), r.on) << r.a << "-" << r.b;
  }
  // Turning repeat off resets both points to 0.
  center->offAbRepeat();
  EXPECT_EQ(center->aTime(), 0);
  EXPECT_EQ(center->bTime(), 0);
}

TEST_F(PlayingCenterTest, WritingACommentIntoThePlayingFileLetsItPlayToItsEnd) {
  // Files as other programs write them: an MP3 without a tag (the tag must go in front of the
  // audio), an M4A with its index first (a longer index moves the audio), a WAV and an AIFF.
  const std::pair<const char*, const char*> formats[] = {
      {"mp3", "-c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0"},
      {"m4a", "-c:a aac -b:a 128k -movflags +faststart"},
      {"wav", "-c:a pcm_s16le"},
      {"aiff", "-c:a pcm_s16be"},
  };
  const std::string comment(3000, 'm');  // far more than any padding a tag may have
  // Each format is encoded from a 20 s, 440 Hz sine generated by ffmpeg. The test needs ffmpeg on
  // the PATH, and system returning 0 means the encoding succeeded.
  for (const auto& [format, options] : formats) {
    SCOPED_TRACE(format);
    const std::filesystem::path path = dir / (std::string("Other.") + format);
    // Long enough that the player has not read the file through when the tag is written.
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 " +
                                std::string(options) + " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    log->events.clear();
    center->setItems(list({RecordItem::initWithPath(path.string())}));
    center->playWithIndex(0, true);
    const double start = RunLoop::main().now();
    runFor(1.0);
    ASSERT_TRUE(center->isPlaying());
    // The comment is written into the file 1 s into playback, while the player still has the file
    // open.
    ASSERT_TRUE(ID3Tags::shared().updateComment(comment, path.string()));
    runFor(25.0, [&] { return finished(); });
    ASSERT_TRUE(finished());
    // The 0.25 s tolerance shows that playback did not end early.
    EXPECT_NEAR(RunLoop::main().now() - start, 20.0, 0.25) << "played to its end, not stopped by a decode error";
    // The comment reads back exactly as written.
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path.string()), comment);
    center->stop();
  }
}

TEST_F(PlayingCenterTest, RepeatOneRestartsAndIgnoreRepeatModePausesInstead) {
  // A 0.3 s item with repeat one. One second covers about three restarts, and none of them sends a
  // finish.
  auto a = wav("A", 0.3);
  center->setRepeatMode(PlayerRepeatModeOne);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  runFor(1.0);
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(log->count("finish"), 0u);
  // With repeat mode ignored, the item's end pauses the center, still without a finish.
  center->setIgnoreRepeatMode(true);
  runFor(1.0, [&] { return !center->isPlaying(); });
  EXPECT_FALSE(center->isPlaying());
  EXPECT_EQ(log->count("finish"), 0u);
}

TEST_F(PlayingCenterTest, SleepTimerPausesAtItsEndAndANewTimeMovesTheEnd) {
  auto a = wav("A", 20);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  // overAutoPauseTime counts down the seconds left. Setting the timer sends one update.
  center->setAutoPauseTime(3);
  EXPECT_TRUE(center->isAutoPauseTimeON());
  EXPECT_NEAR(center->overAutoPauseTime(), 3, 1e-6);
  EXPECT_EQ(log->autoPauseUpdates, 1);
  // The timer is kept so the next step can show that a new time reuses it.
  auto timer = center->autoPauseTimer();
  runFor(1.0);
  // After 1 s, 2 s are left and one tick update has arrived.
  EXPECT_NEAR(center->overAutoPauseTime(), 2, 0.02);
  EXPECT_EQ(log->autoPauseUpdates, 2);
  center->setAutoPauseTime(5);  // the end moves; still one timer
  EXPECT_EQ(center->autoPauseTimer(), timer);
  // 4.5 s after the end moved to 5 s, 0.5 s remain, so playback continues. The next 0.6 s crosses
  // the end.
  runFor(4.5);
  EXPECT_TRUE(center->isPlaying());
  runFor(0.6);
  EXPECT_FALSE(center->isPlaying());
  EXPECT_FALSE(center->isAutoPauseTimeON());
  EXPECT_EQ(center->overAutoPauseTime(), 0);
  // At its end the timer switches itself off: nothing remains and the timer is released.
  EXPECT_EQ(center->autoPauseTimer(), nullptr);
  // Set, one tick per second for five seconds, switched off at the end.
  EXPECT_NEAR(log->autoPauseUpdates, 2 + 1 + 5 + 1, 1);
  const int updates = log->autoPauseUpdates;
  // With the timer gone, no further updates arrive.
  runFor(3);
  EXPECT_EQ(log->autoPauseUpdates, updates);
}

TEST_F(PlayingCenterTest, NowPlayingInformationIsPublishedWhenPlaybackChanges) {
  auto folder = RecordItem::initWithPath(dir.path().string());
  std::filesystem::create_directories(dir / "Talks");
  mediafixtures::writeSineWav(dir / "Talks" / "Monday.wav", 4, 8000);
  auto talks = RecordItem::initWithPath((dir / "Talks").string());
  // The file's item is taken from its folder's item, so the album title below is the folder's
  // display name.
  auto monday = talks->childWithFilename("Monday.wav");
  ASSERT_TRUE(monday);
  auto& info = MPNowPlayingInfoCenter::defaultCenter();
  center->setItems(list({monday}));
  const uint64_t start = info.publishCount();
  center->playWithIndex(0, false);
  EXPECT_EQ(info.publishCount(), start);  // made, not yet published
  center->play();
  // play publishes exactly once.
  ASSERT_EQ(info.publishCount(), start + 1);
  auto shown = info.nowPlayingInfo();
  ASSERT_TRUE(shown);
  EXPECT_EQ(std::get<std::string>(shown->at(MPMediaItemPropertyTitle)), monday->displayFilename());
  EXPECT_EQ(std::get<std::string>(shown->at(MPMediaItemPropertyAlbumTitle)), talks->displayFilename());
  EXPECT_NEAR(std::get<double>(shown->at(MPMediaItemPropertyPlaybackDuration)), 4, 1e-6);
  EXPECT_EQ(std::get<double>(shown->at(MPNowPlayingInfoPropertyPlaybackRate)), 1.0);
  auto art = std::get<std::shared_ptr<MPMediaItemArtwork>>(shown->at(MPMediaItemPropertyArtwork));
  ASSERT_TRUE(art);
  ASSERT_GT(art->imageData().size(), 8u);
  // The artwork is encoded as PNG bytes, so its first four bytes are the PNG signature.
  EXPECT_EQ(std::string(art->imageData().begin(), art->imageData().begin() + 4), "\x89PNG");

  // What publishes and what does not.
  const struct { const char* what; std::function<void()> act; uint64_t publishes; } steps[] = {
      {"status ticks", [] { RunLoop::main().advance(0.5); }, 0},
      {"seek", [&] { center->setCurrentTime(2.0); }, 1},
      {"seek without status", [&] { center->setCurrentTimeNotUpdateStatus(2.5); }, 1},
      {"rate", [&] { center->setRate(1.5f); }, 1},
      {"skip", [&] { center->rewindSeconds(); }, 0},
      {"pause", [&] { center->pause(); }, 0},
  };
  // Each step is measured against the count just before it. Ticks, skips by seconds and pause
  // publish nothing; seeks and rate changes publish once.
  for (const auto& step : steps) {
    const uint64_t before = info.publishCount();
    step.act();
    EXPECT_EQ(info.publishCount() - before, step.publishes) << step.what;
  }
  // The rewind moved playback from 2.5 s to 0, but it published nothing, so the shown elapsed time
  // is still the 2.5 s from the last seek.
  shown = info.nowPlayingInfo();
  EXPECT_EQ(std::get<double>(shown->at(MPNowPlayingInfoPropertyPlaybackRate)), 1.5);
  EXPECT_NEAR(std::get<double>(shown->at(MPNowPlayingInfoPropertyElapsedPlaybackTime)), 2.5, 0.02);
  center->stop();
  // stop removes the now-playing information.
  EXPECT_FALSE(info.nowPlayingInfo());
  (void)folder;
}

TEST_F(PlayingCenterTest, TheDesktopSeesWhatPlaysAndDrivesTheQueueOverMpris) {
  // An empty result means no daemon was found, and the test is skipped.
  const std::string program = testbus::findDbusDaemon();
  if (program.empty()) SKIP_WITHOUT_SERVICE() << "dbus-daemon is not installed (Debian package dbus)";
  // A bus started from that program. Its address is given to both the client and the publisher.
  testbus::PrivateBus bus;
  std::string why;
  ASSERT_TRUE(bus.start(program, &why)) << why;
  testbus::BusClient client;
  ASSERT_TRUE(client.connect(bus.address()));
  auto publisher = MprisPublisher::create(bus.address());
  ASSERT_TRUE(publisher->start());
  // Reads one property of the player interface as a string.
  auto get = [&](const char* property) { return client.get(testbus::kPlayer, property); };

  // With no list, CanGoNext is false. Setting a two-item list makes it true.
  EXPECT_EQ(get("CanGoNext"), "false");
  auto a = wav("A", 20), b = wav("B", 20);
  center->setItems(list({a, b}));
  EXPECT_EQ(get("CanGoNext"), "true");
  center->playWithIndex(0, true);
  std::string metadata = get("Metadata");
  EXPECT_NE(metadata.find("xesam:title=" + a->displayFilename()), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("mpris:artUrl=file://"), std::string::npos) << metadata;
  EXPECT_EQ(get("PlaybackStatus"), "Playing");
  center->pause();
  EXPECT_EQ(get("PlaybackStatus"), "Paused");

  // A seek is published (the desktop hears Seeked); a skip by seconds is not.
  client.watchSignals();
  // Waits up to `wait` seconds for a Seeked signal carrying the position in microseconds; for
  // example, 10.0 s becomes "10000000".
  auto seeked = [&](const std::string& micros, double wait) {
    return client.pumpUntil([&] {
      auto& s = client.signals();
      return std::find(s.begin(), s.end(), "Seeked " + micros) != s.end();
    }, wait);
  };
  center->setCurrentTime(10.0);
  EXPECT_TRUE(seeked("10000000", 5.0));
  center->rewindSeconds();
  // The rewind from 10 s lands at 5 s, which would be "5000000".
  EXPECT_FALSE(seeked("5000000", 0.3));  // the bus thread sends within milliseconds

  // The desktop's Next and PlayPause reach the queue through the main queue.
  client.call("Next");
  // Pumps the main loop until the desktop's Next has reached the queue. Next while paused leaves
  // the center paused.
  testsupport::runMainUntil([&] { return center->currentItem() == b; });
  metadata = get("Metadata");
  EXPECT_NE(metadata.find("xesam:title=" + b->displayFilename()), std::string::npos) << "Next while paused: " << metadata;
  EXPECT_EQ(get("PlaybackStatus"), "Paused");
  client.call("PlayPause");
  testsupport::runMainUntil([&] { return center->isPlaying(); });
  metadata = get("Metadata");
  EXPECT_NE(metadata.find("xesam:title=" + b->displayFilename()), std::string::npos) << metadata;
  EXPECT_EQ(get("PlaybackStatus"), "Playing");

  // Next after a recording played to its end (paused at its start): the next one is named at once.
  auto c = wav("C", 0.5);
  // C lasts 0.5 s, so it finishes within the 1 s wait, leaving the center paused at its start.
  center->setItems(list({c, a}));
  center->playWithIndex(0, true);
  runFor(1.0, [&] { return finished(); });
  ASSERT_TRUE(finished());
  // Next at that point must publish A's title without waiting for play.
  client.call("Next");
  testsupport::runMainUntil([&] { return center->currentItem() == a; });
  metadata = get("Metadata");
  EXPECT_NE(metadata.find("xesam:title=" + a->displayFilename()), std::string::npos) << "Next at the end: " << metadata;

  center->stop();
  // After stop, the desktop sees Stopped and nothing to go to next.
  EXPECT_EQ(get("PlaybackStatus"), "Stopped");
  EXPECT_EQ(get("CanGoNext"), "false");
  publisher->stop();
}

TEST_F(PlayingCenterTest, RemoteCommandsAreRegisteredOnceAndDriveThePlayer) {
  auto& commands = MPRemoteCommandCenter::sharedCommandCenter();
  auto a = wav("A", 20), b = wav("B", 1);
  center->setItems(list({a, b}));
  // Setting a list a second time must not register a second target for any command.
  center->setItems(list({a, b}));
  std::vector<MPRemoteCommand*> registered = {
      &commands.playCommand(),          &commands.pauseCommand(),         &commands.togglePlayPauseCommand(),
      &commands.nextTrackCommand(),     &commands.previousTrackCommand(), &commands.seekForwardCommand(),
      &commands.seekBackwardCommand(),  &commands.changePlaybackPositionCommand()};
  for (auto* command : registered) {
    EXPECT_EQ(command->targetCount(), 1u) << command->name();
    EXPECT_TRUE(command->isEnabled()) << command->name();
  }
  // Setting a list also turns on remote control events.
  EXPECT_TRUE(UIApplication::sharedApplication().isReceivingRemoteControlEvents());

  // A is made current without playing, so the play command has something to start and reports
  // Success.
  center->setCurrentItem(a);
  EXPECT_EQ(commands.playCommand().send(), MPRemoteCommandHandlerStatus::Success);
  EXPECT_TRUE(center->isPlaying());
  commands.togglePlayPauseCommand().send();
  EXPECT_FALSE(center->isPlaying());
  commands.togglePlayPauseCommand().send();
  EXPECT_TRUE(center->isPlaying());
  // After the move to 10 s, seeking forward and backward steps 5 s each way: 10 → 15 → 10.
  commands.changePlaybackPositionCommand().send(10.0);
  EXPECT_NEAR(center->currentTime(), 10.0, 0.02);
  commands.seekForwardCommand().send();
  EXPECT_NEAR(center->currentTime(), 15.0, 0.02);
  commands.seekBackwardCommand().send();
  EXPECT_NEAR(center->currentTime(), 10.0, 0.02);
  commands.pauseCommand().send();
  EXPECT_FALSE(center->isPlaying());

  // stop removes every target, disables each command and turns remote control events off.
  center->stop();
  for (auto* command : registered) {
    EXPECT_EQ(command->targetCount(), 0u) << command->name();
    EXPECT_FALSE(command->isEnabled()) << command->name();
  }
  EXPECT_FALSE(UIApplication::sharedApplication().isReceivingRemoteControlEvents());
}

TEST_F(PlayingCenterTest, SetItemsWithNoListRegistersCommandsAndStepsDoNothing) {
  // A null list still registers the commands and starts the status timer. The steps and play then
  // do nothing: no player is made and no events are sent.
  center->setItems(nullptr);
  EXPECT_EQ(MPRemoteCommandCenter::sharedCommandCenter().nextTrackCommand().targetCount(), 1u);
  ASSERT_TRUE(center->playingTimer());
  center->nextItem();
  center->previousItem();
  center->play();
  EXPECT_EQ(center->audioPlayer(), nullptr);
  EXPECT_TRUE(log->events.empty());
}

// Stands in for the window's event wait on the real clock: counts the loop's waits, each ending
// at its time limit or at a wake().
class CountingWaiter : public RunLoopWaiter {
 public:
  // A negative timeout waits until a wake; otherwise it waits until the timeout or a wake. The
  // wait is counted under the lock, and woken_ is cleared afterwards so each wake ends one wait.
  void waitForEvents(double timeoutSeconds) override {
    std::unique_lock lock(mutex_);
    ++waits;
    auto woken = [this] { return woken_; };
    if (timeoutSeconds < 0) changed_.wait(lock, woken);
    else changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), woken);
    woken_ = false;
  }
  // The flag is set under the lock before notifying, so a wake that arrives between two waits ends
  // the next one instead of being lost.
  void wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  int waits = 0;  // read once the loop returned

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

// A list set with nothing playing keeps its status timer, whose ticks do nothing then: the loop
// must not wake for them (a window that records would otherwise wake a hundred times a second).
// Playing ticks on time again.
TEST_F(PlayingCenterTest, TheStatusTimerWakesTheLoopOnlyWhilePlaying) {
  auto a = wav("A", 20);
  auto& loop = RunLoop::main();
  loop.resetForTesting(false);
  // With nothing playing, at most 3 waits are allowed in 0.4 s. While playing, at least 5 status
  // events are required of the 40 that would come on time.
  const struct { const char* what; bool play; int maxWaits; int minStatusEvents; } cases[] = {
      {"a list, nothing playing", false, 3, 0},
      {"playing", true, 1000, 5},  // 40 ticks when on time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    center->setItems(list({a}));
    ASSERT_TRUE(center->playingTimer());
    if (c.play) center->playWithIndex(0, true);
    // Pending work is drained first, so the waits counted belong only to the 0.4 s window.
    loop.runUntilIdle();
    const int statusBefore = log->statusEvents;
    CountingWaiter waiter;
    // A stop scheduled after 0.4 s ends the run, which blocks on the counting waiter until then.
    loop.schedule(0.4, 0, [&] { loop.stop(); });
    loop.run(waiter);
    EXPECT_LE(waiter.waits, c.maxWaits);
    EXPECT_GE(log->statusEvents - statusBefore, c.minStatusEvents);
    // Each case ends with stop, so the next one starts from a fresh setItems.
    center->stop();
  }
  loop.resetForTesting(true);
}

TEST_F(PlayingCenterTest, UnpluggedHeadphonesPauseAndOtherRouteChangesDoNot) {
  // Routes with no inputs and one output each. The previous route is sent with the change.
  auto headphones = std::make_shared<AVAudioSessionRouteDescription>(
      std::vector<AVAudioSessionPort>{},
      std::vector<AVAudioSessionPort>{std::make_shared<AVAudioSessionPortDescription>(
          AVAudioSessionPortHeadphones, "Headphones", "hp")});
  auto speaker = std::make_shared<AVAudioSessionRouteDescription>(
      std::vector<AVAudioSessionPort>{},
      std::vector<AVAudioSessionPort>{std::make_shared<AVAudioSessionPortDescription>(
          AVAudioSessionPortBuiltInSpeaker, "Speaker", "sp")});
  // Only "old device unavailable" with headphones as the previous route pauses. The same reason
  // with the speaker as the previous route does not.
  const struct { const char* what; uint64_t reason; std::shared_ptr<AVAudioSessionRouteDescription> previous; bool pauses; } cases[] = {
      {"headphones plugged in", AVAudioSessionRouteChangeReasonNewDeviceAvailable, speaker, false},
      {"speaker gone", AVAudioSessionRouteChangeReasonOldDeviceUnavailable, speaker, false},
      {"headphones unplugged", AVAudioSessionRouteChangeReasonOldDeviceUnavailable, headphones, true},
  };
  auto a = wav("A", 20);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // play before each case, so a pause from an earlier case does not carry over.
    center->play();
    AVAudioSession::sharedInstance().postRouteChange(c.reason, c.previous);
    // The route change is handled through the run loop, so pending work is drained before the
    // check.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(center->isPlaying(), !c.pauses);
  }
}

TEST_F(PlayingCenterTest, TheProximitySensorWatchesOnlyWhilePlayingThroughTheReceiver) {
  auto& session = AVAudioSession::sharedInstance();
  auto& device = UIDevice::currentDevice();
  auto a = wav("A", 20);
  center->setItems(list({a}));
  center->playWithIndex(0, false);
  // Monitoring is on only when the output is the receiver, setIsReceiver is true and the center is
  // playing. The last row repeats the first to show that monitoring turns back on.
  const struct { const char* output; bool receiver; bool playing; bool monitoring; } cases[] = {
      {"receiver", true, true, true},    {"receiver", true, false, false}, {"receiver", false, true, false},
      {"speaker", true, true, false},    {"receiver", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output << " receiver " << c.receiver << " playing " << c.playing);
    // The virtual outputs are changed, then a route change is posted and the loop is drained
    // before monitoring is checked.
    auto hardware = session.virtualHardware();
    hardware.outputs = {std::string(c.output) == "receiver"
                            ? AVAudioSessionPortDescription(AVAudioSessionPortBuiltInReceiver, "Receiver", "rcv")
                            : AVAudioSessionPortDescription(AVAudioSessionPortBuiltInSpeaker, "Speaker", "spk")};
    session.setVirtualHardware(hardware);
    center->setIsReceiver(c.receiver);
    if (c.playing) center->play();
    else center->pause();
    session.postRouteChange(AVAudioSessionRouteChangeReasonOverride, nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(device.isProximityMonitoringEnabled(), c.monitoring);
  }
  center->stop();
  // stop also turns monitoring off.
  EXPECT_FALSE(device.isProximityMonitoringEnabled());
}

TEST_F(PlayingCenterTest, AnInterruptionResumesOnlyWhatWasPlaying) {
  auto& session = AVAudioSession::sharedInstance();
  auto a = wav("A", 20);
  center->setItems(list({a}));
  center->playWithIndex(0, true);
  // Playing resumes only when it was playing before and the end of the interruption carries the
  // resume option.
  const struct { const char* what; bool playingBefore; uint64_t options; bool playingAfter; } cases[] = {
      {"resume option", true, AVAudioSessionInterruptionOptionShouldResume, true},
      {"no option", true, 0, false},
      {"was paused", false, AVAudioSessionInterruptionOptionShouldResume, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.playingBefore) center->play();
    else center->pause();
    session.postInterruption(AVAudioSessionInterruptionTypeBegan);
    RunLoop::main().runUntilIdle();
    // Every interruption that begins leaves the center paused.
    EXPECT_FALSE(center->isPlaying());
    session.postInterruption(AVAudioSessionInterruptionTypeEnded, c.options);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(center->isPlaying(), c.playingAfter);
  }
}

TEST_F(PlayingCenterTest, TheQueueCopesWithItemsThatLeftTheListAndWithFolders) {
  std::filesystem::create_directories(dir / "Folder");
  auto folder = item("Folder");
  ASSERT_TRUE(folder->isFolder());
  auto a = wav("A", 0.2), b = wav("B", 0.2), c = wav("C", 0.2);
  auto items = list({folder, a, b, c});
  center->setItems(items);

  center->playWithIndex(0, true);  // a folder is never made current
  EXPECT_EQ(center->currentItem(), nullptr);
  // Index 3 is C.
  center->playWithIndex(3, false);
  center->nextItem();  // wraps past the folder
  EXPECT_EQ(center->currentItem(), a);
  // Going back from A wraps past the folder to C.
  center->previousItem();
  EXPECT_EQ(center->currentItem(), c);

  // The current item leaves the list (the lists change the very array).
  items->erase(items->begin() + 3);
  // After C is removed from the shared array, the current item has no index. next then goes to A,
  // the first playable item.
  EXPECT_EQ(center->currentIndex(), PlayingCenter::kNotFound);
  center->nextItem();
  EXPECT_EQ(center->currentItem(), a);
  items->erase(items->begin() + 1);  // a leaves too
  // With A gone, the array holds the folder and B, so going back gives B.
  center->previousItem();
  EXPECT_EQ(center->currentItem(), b);
  items->erase(items->begin() + 1);  // and b: at its end nothing follows
  // Only the folder is left, so playing B once to its end sends a finish within 1 s.
  center->setRepeatMode(PlayerRepeatModeListOnce);
  center->play();
  runFor(1.0, [&] { return finished(); });
  EXPECT_TRUE(finished());

  // Random order: folders are never picked, and entries that left the list are dropped.
  log->events.clear();
  items = list({folder, a, b, c});
  center->setIsRandom(true);
  center->setItems(items);
  // The random pool holds the three files and not the folder.
  EXPECT_EQ(center->randomItems()->size(), 3u);
  // Index 1 is A. The log is created after this play, so A's own start is not counted.
  center->playWithIndex(1, true);
  items->erase(items->begin() + 2);  // b leaves while still in the pool
  PublishLog published;
  runFor(2.0, [&] { return finished(); });
  EXPECT_TRUE(finished());
  // B is still in the pool but has left the array, so only C follows A.
  EXPECT_EQ(published.starts(), "C");
}

TEST_F(PlayingCenterTest, EndEventsOfAFormerPlayerAndDecodeErrorsEndTheQueue) {
  auto a = wav("A", 5), b = wav("B", 5), c = wav("C", 5);
  center->setItems(list({a, b, c}));
  center->playWithIndex(0, true);
  // The first player is kept so its finish can be sent after B has replaced it.
  auto former = center->audioPlayer();
  center->playWithIndex(1, true);
  // A finish from a player that is no longer current is ignored: B keeps playing and no finish is
  // recorded.
  center->playerDidFinishPlaying(former.get(), true);
  EXPECT_EQ(center->currentItem(), b);
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(log->count("finish"), 0u);

  // A decode error under every mode and order: paused at 0 with a finish, never a loop.
  for (bool random : {false, true}) {
    for (PlayerRepeatMode mode : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << mode << random);
      log->events.clear();
      center->setIsRandom(random);
      center->setRepeatMode(mode);
      // A seek to 2 s followed by play makes the reset to 0 visible afterwards.
      center->setCurrentTime(2);
      center->play();
      // An unsuccessful finish from the current player pauses at 0 with one finish and no index
      // change, whatever the mode and order.
      center->playerDidFinishPlaying(center->audioPlayer().get(), false);
      EXPECT_EQ(center->currentItem(), b);
      EXPECT_FALSE(center->isPlaying());
      EXPECT_NEAR(center->currentTime(), 0, 0.02);
      EXPECT_EQ(log->count("finish"), 1u);
      EXPECT_EQ(log->count("index"), 0u);
    }
  }
}

TEST_F(PlayingCenterTest, BadFilesEndCleanlyAndNeverHangInPlaying) {
  // A 1 s tone is written, then cut to the first half of its bytes.
  ASSERT_TRUE(audiofixtures::writeTone((dir / "cut.mp3").string(), 1.0));
  std::string mp3 = testsupport::readFile(dir / "cut.mp3");
  testsupport::writeFile(dir / "cut.mp3", mp3.substr(0, mp3.size() / 2));
  amrfixtures::AmrBuilder().write(dir / "empty.amr");
  testsupport::writeFile(dir / "noise.m4a", "not audio");
  const struct { const char* file; bool deleteWhilePlaying; bool plays; } cases[] = {
      {"cut.mp3", false, true}, {"empty.amr", false, true}, {"gone.amr", true, true},
      {"gone.wav", true, true}, {"noise.m4a", false, false}};
  // Repeat mode 0 ends after one play; mode 3 would start the item again with a new player.
  for (PlayerRepeatMode mode : {PlayerRepeatModeNone, PlayerRepeatModeList}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.file << " mode " << mode);
      // Files deleted during playback are written again inside the loop, because each run removes
      // them.
      if (c.deleteWhilePlaying) {
        if (std::string(c.file) == "gone.amr") amrfixtures::AmrBuilder().speech(0, 25).write(dir / c.file);
        else wav("gone", 0.5);
      }
      log->events.clear();
      NSLogCapture logs;
      center->setRepeatMode(mode);
      center->setItems(list({item(c.file)}));
      const int statusBefore = log->statusEvents;
      center->playWithIndex(0, true);
      if (!c.plays) {
        // One status event comes from the new player and one from the failed play.
        EXPECT_EQ(log->statusEvents - statusBefore, 2);  // the new player's, and the failed play's
        // Could not be opened: no play event, one status event, not playing, one log line.
        EXPECT_FALSE(center->isPlaying());
        EXPECT_EQ(log->count("play"), 0u);
        // FFmpeg's own warnings about the input pass through the log too; ours is one line.
        EXPECT_EQ(logs.linesExcept("FFmpeg: ").size(), 1u) << testing::PrintToString(logs.lines());
        // The line logged for the failure names the file.
        EXPECT_EQ(logs.count(c.file), 1u);
        continue;
      }
      EXPECT_EQ(log->count("play"), 1u);
      if (c.deleteWhilePlaying) {
        // The file is removed 0.1 s into playback, while the player is still reading it.
        runFor(0.1);
        std::filesystem::remove(dir / c.file);
      }
      // Every file here plays for at most about a second, so 3 s is enough to see the center leave
      // playing.
      runFor(3.0, [&] { return !center->isPlaying(); });
      EXPECT_FALSE(center->isPlaying());
      // Ended (a finish) or, on the restart of a file that is gone, failed to play (logged).
      EXPECT_TRUE(log->count("finish") == 1 || logs.count(c.file) == 1);
    }
  }
}

}  // namespace
