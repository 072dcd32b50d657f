// The now-playing information and the remote commands seen from the session bus: each test starts
// its own dbus-daemon, publishes on it and looks from an sd-bus client of its own.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/media/MprisPublisher.h"
#include "PrivateBus.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testbus::BusClient;
using testbus::findDbusDaemon;
using testbus::kPath;
using testbus::kPlayer;
using testbus::kRoot;
using testbus::PrivateBus;

// The defaults describe a 90.5 s item at 12.25 s playing at rate 1.5. The tests below derive
// microsecond values such as 12250000 and 90500000 from these numbers.
MPNowPlayingInfo takeInfo(double elapsed = 12.25, double rate = 1.5) {
  return MPNowPlayingInfo{{MPMediaItemPropertyTitle, std::string("Take 1")},
                          {MPMediaItemPropertyAlbumTitle, std::string("Walks")},
                          {MPMediaItemPropertyArtist, std::string("Ann")},
                          {MPMediaItemPropertyPlaybackDuration, 90.5},
                          {MPNowPlayingInfoPropertyElapsedPlaybackTime, elapsed},
                          {MPNowPlayingInfoPropertyPlaybackRate, rate}};
}

// Each test gets its own daemon and client. TearDown puts the process-wide centers back so one
// test's info, state or commands do not reach the next.
class MprisPublisherTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string program = findDbusDaemon();
    if (program.empty()) SKIP_WITHOUT_SERVICE() << "dbus-daemon is not installed (Debian package dbus)";
    std::string why;
    // The daemon must be running before the client connects to its address.
    ASSERT_TRUE(bus_.start(program, &why)) << why;
    ASSERT_TRUE(client_.connect(bus_.address()));
  }
  void TearDown() override {
    // The publisher goes first, so the shared centers are cleared after it has been destroyed.
    publisher_.reset();
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Unknown);
    MPRemoteCommandCenter::sharedCommandCenter().resetForTesting();
  }

  void publish() {
    // Publishes on the private bus's address rather than the session bus from the environment.
    publisher_ = MprisPublisher::create(bus_.address());
    ASSERT_TRUE(publisher_->start());
  }

  // Enables every command with a target that records "<command> <position>" and whether it ran on the main thread.
  void recordCommands() {
    auto& c = MPRemoteCommandCenter::sharedCommandCenter();
    for (MPRemoteCommand* command :
         {&c.playCommand(), &c.pauseCommand(), &c.togglePlayPauseCommand(), &c.stopCommand(), &c.nextTrackCommand(),
          &c.previousTrackCommand(), &c.skipForwardCommand(), &c.skipBackwardCommand(), &c.seekForwardCommand(),
          &c.seekBackwardCommand(), &c.changePlaybackPositionCommand()}) {
      command->setEnabled(true);
      // offMain_ is sticky: once any target runs off the main thread it stays true for the test.
      command->addTarget([this](const MPRemoteCommandEvent& e) {
        // Commands without a position are recorded with position 0, as in "play 0".
        received_.push_back(e.command->name() + " " + describeArgument(e.positionTime));
        offMain_ = offMain_ || !RunLoop::main().isMainThread();
        return MPRemoteCommandHandlerStatus::Success;
      });
    }
  }
  // Runs the main loop until `count` commands arrived.
  void waitForCommands(size_t count) {
    // Commands are handed to the main queue, so they only arrive while this pumps the main loop.
    testsupport::runMainUntil([&] { return received_.size() >= count; });
  }

  PrivateBus bus_;
  BusClient client_;
  std::shared_ptr<MprisPublisher> publisher_;
  std::vector<std::string> received_;
  bool offMain_ = false;
};

TEST_F(MprisPublisherTest, OwnsTheNameWithTheRootPropertiesAndGivesItUpWhenStopped) {
  publish();
  EXPECT_EQ(publisher_->busName(), MprisPublisher::kBusName);
  EXPECT_TRUE(client_.nameHasOwner(MprisPublisher::kBusName));

  const std::vector<std::pair<const char*, std::string>> expected = {
      {"Identity", "Murmelio"}, {"CanQuit", "false"}, {"CanRaise", "false"}, {"HasTrackList", "false"},
      {"SupportedUriSchemes", "[file]"}};
  // Values are compared in the client's text form: booleans as true/false, arrays in brackets.
  for (const auto& [property, value] : expected) EXPECT_EQ(client_.get(kRoot, property), value) << property;
  // Only checks that audio/mp4 is among the MIME types, not the full list.
  EXPECT_NE(client_.get(kRoot, "SupportedMimeTypes").find("audio/mp4"), std::string::npos);

  publisher_->stop();
  EXPECT_FALSE(publisher_->isPublishing());
  EXPECT_EQ(publisher_->busName(), "");
  EXPECT_FALSE(client_.nameHasOwner(MprisPublisher::kBusName));
}

TEST_F(MprisPublisherTest, ASecondPublisherOnTheSameBusTakesAnInstanceName) {
  publish();
  auto second = MprisPublisher::create(bus_.address());
  ASSERT_TRUE(second->start());
  // The first publisher already owns the base name, so the second takes the base name plus
  // ".instance" and this process's pid.
  const std::string instance = std::string(MprisPublisher::kBusName) + ".instance" + std::to_string(getpid());
  EXPECT_EQ(second->busName(), instance);
  EXPECT_TRUE(client_.nameHasOwner(instance));
  // The third argument reads the property from the instance name instead of the base name.
  EXPECT_EQ(client_.get(kRoot, "Identity", instance.c_str()), "Murmelio");
}

TEST_F(MprisPublisherTest, PlayerPropertiesReadBackTheNowPlayingInformation) {
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo());
  publish();  // information set before the start is published too

  // The length is 90.5 s in microseconds, the first item's track id ends in 1, and the artist is a
  // one-element array.
  EXPECT_EQ(client_.get(kPlayer, "Metadata"),
            "{mpris:trackid=/org/murmelio/track/1,mpris:length=90500000,xesam:title=Take 1,xesam:album=Walks,"
            "xesam:artist=[Ann]}");
  EXPECT_EQ(client_.get(kPlayer, "PlaybackStatus"), "Playing");
  EXPECT_EQ(client_.get(kPlayer, "Rate"), "1.5");
  // 12.25 s is read back as 12250000 microseconds.
  EXPECT_EQ(client_.get(kPlayer, "Position"), "12250000");
  // The position moves on at the rate while playing, and stops at the end of the item.
  RunLoop::main().advance(2);
  EXPECT_EQ(client_.get(kPlayer, "Position"), "15250000");
  // 15.25 + 100 * 1.5 = 165.25 s is past the 90.5 s duration, so the position is clamped to
  // 90500000.
  RunLoop::main().advance(100);
  EXPECT_EQ(client_.get(kPlayer, "Position"), "90500000");

  // A new item gets a new track id; nothing playing leaves the metadata empty.
  auto other = takeInfo();
  // Only the title changes, yet the item counts as new and gets track id 2.
  other[MPMediaItemPropertyTitle] = std::string("Take 2");
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(other);
  EXPECT_NE(client_.get(kPlayer, "Metadata").find("mpris:trackid=/org/murmelio/track/2,"), std::string::npos);
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
  EXPECT_EQ(client_.get(kPlayer, "Metadata"), "{}");
  // With no info the position reads 0.
  EXPECT_EQ(client_.get(kPlayer, "Position"), "0");
}

TEST_F(MprisPublisherTest, CoverArtIsOfferedAsAFileThatLastsAsLongAsThePicture) {
  // A data home with a space shows that the URL is escaped.
  testsupport::TempDir dir;
  const std::string home = (dir / "my home").string();
  // The publisher picks the home up from the environment, which is why it is set before publish().
  setenv("MURMELIO_HOME", home.c_str(), 1);
  publish();
  auto& center = MPNowPlayingInfoCenter::defaultCenter();
  auto withArtwork = [](std::vector<uint8_t> bytes) {
    auto info = takeInfo();
    info[MPMediaItemPropertyArtwork] = std::make_shared<MPMediaItemArtwork>(std::move(bytes));
    return info;
  };
  // Returns the text between "mpris:artUrl=" and the next comma, or "" when there is no art URL.
  // If no comma follows, find returns npos, and the substring runs to the end of the metadata.
  auto artUrl = [&] {
    const std::string metadata = client_.get(kPlayer, "Metadata");
    const auto at = metadata.find("mpris:artUrl=");
    if (at == std::string::npos) return std::string();
    const auto from = at + strlen("mpris:artUrl=");
    return metadata.substr(from, metadata.find(',', from) - from);
  };
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

  center.setNowPlayingInfo(withArtwork(png));
  const std::string url = artUrl();
  // The space in "my home" must appear as %20 in the URL.
  const std::string prefix = "file://" + dir.path().string() + "/my%20home/tmp/now-playing-cover-";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  ASSERT_EQ(url.substr(url.size() - 4), ".png") << url;
  // The file's name is the URL's last segment, inside home/tmp.
  const std::filesystem::path file = home + "/tmp/" + url.substr(url.rfind('/') + 1);
  EXPECT_EQ(testsupport::readFile(file), std::string(png.begin(), png.end()));

  // The same picture in a new artwork object keeps its file; no artwork removes it.
  center.setNowPlayingInfo(withArtwork(png));
  // Equal bytes in a new artwork object give the same URL, so the file is not rewritten under a
  // new name.
  EXPECT_EQ(artUrl(), url);
  center.setNowPlayingInfo(takeInfo());
  EXPECT_EQ(artUrl(), "");
  // Dropping the artwork deletes the file as well as the URL.
  EXPECT_FALSE(std::filesystem::exists(file));
  // Bytes that are no picture are not offered.
  center.setNowPlayingInfo(withArtwork({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}));
  EXPECT_EQ(artUrl(), "");
  // A file still in use goes when the publisher stops.
  center.setNowPlayingInfo(withArtwork(png));
  EXPECT_EQ(artUrl(), url);
  publisher_->stop();
  // Stopping deletes the cover file that is still offered.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(MprisPublisherTest, PlaybackStatusFollowsTheRateUnlessAStateIsSet) {
  publish();
  struct Case {
    std::optional<MPNowPlayingInfo> info;
    MPNowPlayingPlaybackState state;
    const char* status;
    const char* position;  // after 4 s
  };
  // Position after 4 s, traced: with rate 0 it stays at 10 s. With rate 2 and state Unknown it
  // becomes 10 + 4 * 2 = 18 s. An explicit Paused, Interrupted or Stopped state holds it at 10 s
  // even at rate 2. With no info it is Stopped at 0.
  const Case cases[] = {
      {std::nullopt, MPNowPlayingPlaybackState::Unknown, "Stopped", "0"},
      {takeInfo(10, 0), MPNowPlayingPlaybackState::Unknown, "Paused", "10000000"},
      {takeInfo(10, 2), MPNowPlayingPlaybackState::Unknown, "Playing", "18000000"},
      {takeInfo(10, 2), MPNowPlayingPlaybackState::Paused, "Paused", "10000000"},
      {takeInfo(10, 2), MPNowPlayingPlaybackState::Interrupted, "Paused", "10000000"},
      {takeInfo(10, 2), MPNowPlayingPlaybackState::Stopped, "Stopped", "10000000"},
  };
  for (const auto& c : cases) {
    // The state is set before the info, so each case's info is published under that case's state.
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(c.state);
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(c.info);
    RunLoop::main().advance(4);
    EXPECT_EQ(client_.get(kPlayer, "PlaybackStatus"), c.status) << c.status << " " << int(c.state);
    EXPECT_EQ(client_.get(kPlayer, "Position"), c.position) << c.status << " " << int(c.state);
  }
  // A pause told by the state alone holds the position where playback got to.
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Unknown);
  // Trace: 10 s + 3 * 2 = 16 s, then Paused holds 16 s through 5 s, then Playing adds 1 * 2 for 18
  // s.
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo(10, 2));
  RunLoop::main().advance(3);
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Paused);
  RunLoop::main().advance(5);
  EXPECT_EQ(client_.get(kPlayer, "Position"), "16000000");
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Playing);
  RunLoop::main().advance(1);
  EXPECT_EQ(client_.get(kPlayer, "Position"), "18000000");

  // A paused item still shows the rate it plays at.
  MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Unknown);
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo(10, 0));
  // The info's rate of 0 reads back as a Rate of 1.
  EXPECT_EQ(client_.get(kPlayer, "Rate"), "1");
}

TEST_F(MprisPublisherTest, CanPropertiesFollowTheCommandsEnabledState) {
  publish();
  auto& c = MPRemoteCommandCenter::sharedCommandCenter();
  // CanControl is true whenever any command in the table is enabled, stop included.
  const std::vector<std::string> properties = {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious",
                                               "CanControl"};
  struct Case {
    MPRemoteCommand* command;
    std::vector<std::string> enables;
  };
  const Case cases[] = {
      {nullptr, {}},
      {&c.playCommand(), {"CanPlay", "CanControl"}},
      {&c.pauseCommand(), {"CanPause", "CanControl"}},
      {&c.togglePlayPauseCommand(), {"CanPlay", "CanPause", "CanControl"}},
      {&c.changePlaybackPositionCommand(), {"CanSeek", "CanControl"}},
      {&c.seekForwardCommand(), {"CanSeek", "CanControl"}},
      {&c.nextTrackCommand(), {"CanGoNext", "CanControl"}},
      {&c.previousTrackCommand(), {"CanGoPrevious", "CanControl"}},
      {&c.stopCommand(), {"CanControl"}},
  };
  for (const auto& cs : cases) {
    // Each case starts from a reset, so only that case's command is enabled. The nullptr case
    // checks that every property is false.
    c.resetForTesting();
    if (cs.command) cs.command->setEnabled(true);
    for (const auto& property : properties) {
      // A property is expected to be true only if the case lists it.
      const bool on = std::find(cs.enables.begin(), cs.enables.end(), property) != cs.enables.end();
      EXPECT_EQ(client_.get(kPlayer, property.c_str()), on ? "true" : "false")
          << property << " with " << (cs.command ? cs.command->name() : "nothing") << " enabled";
    }
  }
}

TEST_F(MprisPublisherTest, ChangesAreAnnouncedWithPropertiesChangedAndSeeked) {
  publish();
  // Watching starts before any change, so the first PropertiesChanged is not missed.
  client_.watchSignals();
  auto& center = MPNowPlayingInfoCenter::defaultCenter();

  center.setNowPlayingInfo(takeInfo(12.25, 1));
  // The ASSERT ends the test if pumpUntil reports that the condition never held.
  ASSERT_TRUE(client_.pumpUntil([&] { return !client_.signals().empty(); })) << "no PropertiesChanged";
  const std::string& changed = client_.signals().front();
  EXPECT_EQ(changed.rfind("PropertiesChanged org.mpris.MediaPlayer2.Player {", 0), 0u) << changed;
  EXPECT_NE(changed.find("PlaybackStatus=Playing"), std::string::npos) << changed;
  EXPECT_NE(changed.find("xesam:title=Take 1"), std::string::npos) << changed;

  // The player moved on by itself: no seek. A jump of the elapsed time: Seeked with the new position.
  // (Each change is awaited, so that a wrong Seeked for the first could not be merged into the second.)
  RunLoop::main().advance(5);
  // 12.25 s plus 5 s at rate 1 is 17.25 s, exactly where the clock puts it, so no Seeked is
  // expected.
  center.setNowPlayingInfo(takeInfo(17.25, 1));
  ASSERT_TRUE(client_.pumpUntil([&] { return client_.signals().size() >= 2; }));
  // 60 s is a jump from 17.25 s.
  center.setNowPlayingInfo(takeInfo(60, 1));
  ASSERT_TRUE(client_.pumpUntil([&] {
    for (const auto& s : client_.signals())
      if (s.rfind("Seeked", 0) == 0) return true;
    return false;
  })) << "no Seeked";
  std::vector<std::string> seeks;
  for (const auto& s : client_.signals())
    if (s.rfind("Seeked", 0) == 0) seeks.push_back(s);
  // Exactly one Seeked, carrying 60 s in microseconds, proves that the 17.25 s update produced
  // none.
  EXPECT_EQ(seeks, std::vector<std::string>{"Seeked 60000000"});

  // Enabling a command announces what the desktop may now do.
  const size_t before = client_.signals().size();
  MPRemoteCommandCenter::sharedCommandCenter().nextTrackCommand().setEnabled(true);
  ASSERT_TRUE(client_.pumpUntil([&] {
    for (size_t i = before; i < client_.signals().size(); ++i)
      if (client_.signals()[i].find("CanGoNext=true") != std::string::npos) return true;
    return false;
  })) << "no PropertiesChanged for CanGoNext";
}

TEST_F(MprisPublisherTest, MethodCallsReachTheirCommandOnTheMainQueue) {
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo());
  publish();
  recordCommands();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"Play", "play 0"},         {"Pause", "pause 0"},     {"PlayPause", "togglePlayPause 0"},
      {"Stop", "stop 0"},         {"Next", "nextTrack 0"}, {"Previous", "previousTrack 0"},
  };
  for (const auto& [method, expected] : cases) {
    received_.clear();
    // The call returns once the bus has answered, but the target only runs when the main queue
    // does. received_ is therefore still empty here.
    client_.call(method);
    EXPECT_TRUE(received_.empty()) << method << " ran before the main queue did";
    waitForCommands(1);
    EXPECT_EQ(received_, std::vector<std::string>{expected}) << method;
  }
  // Checked once after all cases, so any target that ran off the main thread fails the test.
  EXPECT_FALSE(offMain_);
}

TEST_F(MprisPublisherTest, SeekAndSetPositionAskForTheNewPositionOrDoNothing) {
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo(12.25, 1));
  publish();
  recordCommands();
  // The id the first item gets, as in the Metadata test.
  const char* track = "/org/murmelio/track/1";
  struct Case {
    const char* method;
    int64_t value;
    const char* track;
    const char* expected;  // nullptr: no command
  };
  // Seek is relative: 12.25 + 5 = 17.25 s, 12.25 - 20 clamps to 0, and 12.25 + 100 passes the 90.5
  // s end, so it asks for the next track. SetPosition is absolute and is ignored for another
  // track, for a negative position, and for 90500001, which is 1 microsecond past the length.
  const Case cases[] = {
      {"Seek", 5000000, nullptr, "changePlaybackPosition 17.25"},
      {"Seek", -20000000, nullptr, "changePlaybackPosition 0"},  // not before the start
      {"Seek", 100000000, nullptr, "nextTrack 0"},               // past the end: the next item
      {"SetPosition", 30000000, track, "changePlaybackPosition 30"},
      {"SetPosition", 30000000, "/org/murmelio/track/7", nullptr},  // another track
      {"SetPosition", -1, track, nullptr},
      {"SetPosition", 90500001, track, nullptr},  // past the end
  };
  for (const auto& c : cases) {
    received_.clear();
    // SetPosition takes an object path and an int64 ("ox"); Seek takes only the int64 ("x").
    if (c.track)
      client_.call(c.method, "ox", c.value, c.track);
    else
      client_.call(c.method, "x", c.value);
    client_.call("Stop");  // commands arrive in order: stop shows the call before it was handled
    // Waits for two commands when one is expected, otherwise only for the stop. The stop arriving
    // alone then shows the call produced nothing.
    waitForCommands(1 + (c.expected ? 1 : 0));
    std::vector<std::string> expected;
    if (c.expected) expected.push_back(c.expected);
    expected.push_back("stop 0");
    EXPECT_EQ(received_, expected) << c.method << " " << c.value;
  }

  // Without a position command a seek steps with the seek commands.
  auto& center = MPRemoteCommandCenter::sharedCommandCenter();
  // With the position command disabled, seeks fall back to the step commands checked below.
  center.changePlaybackPositionCommand().setEnabled(false);
  received_.clear();
  client_.call("Seek", "x", 5000000);
  client_.call("Seek", "x", -5000000);
  waitForCommands(2);
  // A positive offset maps to seekForward and a negative one to seekBackward, both carrying
  // position 0.
  EXPECT_EQ(received_, (std::vector<std::string>{"seekForward 0", "seekBackward 0"}));
}

TEST_F(MprisPublisherTest, CommandsThatAreDisabledOrStillQueuedWhenThePublisherGoesDoNothing) {
  publish();
  recordCommands();
  auto& center = MPRemoteCommandCenter::sharedCommandCenter();
  center.playCommand().setEnabled(false);
  center.togglePlayPauseCommand().setEnabled(false);
  // Play is disabled and goes nowhere. Pause is the only command that arrives, so waiting for one
  // command ends on it.
  client_.call("Play");
  client_.call("Pause");
  waitForCommands(1);
  EXPECT_EQ(received_, std::vector<std::string>{"pause 0"});
  // With no toggle command, PlayPause plays when nothing plays.
  center.playCommand().setEnabled(true);
  // The toggle stays disabled and this test set no info, so nothing plays and PlayPause becomes
  // play.
  client_.call("PlayPause");
  waitForCommands(2);
  EXPECT_EQ(received_.back(), "play 0");

  // Answered (so queued on the main queue) but the publisher is gone before the queue runs.
  received_.clear();
  client_.call("Play");
  publisher_.reset();
  // runUntilIdle runs the queued Play after the publisher is gone, and no target may run.
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(received_.empty());
}

TEST_F(MprisPublisherTest, LosingTheBusIsLoggedOnceAndStoppingStillWorks) {
  publish();
  NSLogCapture log;
  // Kills the daemon under the live publisher.
  bus_.kill();
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo());  // wakes the bus thread
  testsupport::runMainUntil([&] { return log.count("MPRIS: lost the session bus") == 1; });
  MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo(30));
  publisher_->stop();
  // A count of one "MPRIS" line means the later info change and the stop logged nothing more after
  // the loss.
  EXPECT_EQ(log.count("MPRIS"), 1u);
  EXPECT_FALSE(publisher_->isPublishing());
}

// Without a session bus nothing is published and the in-process model works as before.
TEST(MprisPublisherWithoutBus, PublishesNothingAndLogsOneLine) {
  testsupport::TempDir dir;
  const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because the pointer returned by getenv may be invalidated by unsetenv or
  // setenv.
  const std::string savedAddress = saved ? saved : "";
  struct Case {
    const char* name;
    std::string address;  // passed to create(); empty: from the environment, which is unset
  };
  const Case cases[] = {{"no address", ""}, {"nothing listening", "unix:path=" + (dir / "no-bus").string()}};
  // Unset so the empty-address case finds no bus in the environment.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  for (const auto& c : cases) {
    NSLogCapture log;
    auto publisher = MprisPublisher::create(c.address);
    // start fails in both cases, with a single log line and no bus name.
    EXPECT_FALSE(publisher->start()) << c.name;
    EXPECT_FALSE(publisher->isPublishing()) << c.name;
    EXPECT_EQ(publisher->busName(), "") << c.name;
    EXPECT_EQ(log.count("MPRIS"), 1u) << c.name;
    EXPECT_EQ(log.lines().size(), 1u) << c.name;

    auto& command = MPRemoteCommandCenter::sharedCommandCenter().playCommand();
    int runs = 0;
    command.setEnabled(true);
    // The reset at the end of the case runs before the next case adds its own target.
    command.addTarget([&](const MPRemoteCommandEvent&) {
      ++runs;
      return MPRemoteCommandHandlerStatus::Success;
    });
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(takeInfo());
    // send runs the target in-process with no bus involved, so the command model still works.
    EXPECT_EQ(command.send(), MPRemoteCommandHandlerStatus::Success) << c.name;
    EXPECT_EQ(runs, 1) << c.name;
    EXPECT_TRUE(MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo()) << c.name;
    publisher->stop();
    publisher.reset();
    // Neither stopping nor destroying the failed publisher logs anything more.
    EXPECT_EQ(log.lines().size(), 1u) << c.name;
    MPRemoteCommandCenter::sharedCommandCenter().resetForTesting();
    MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
  }
  // The address is restored only if it was set before the test.
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
}

}  // namespace
