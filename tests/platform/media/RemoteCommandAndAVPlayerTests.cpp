// Remote commands reach their handlers only while enabled, in order, with the event's position;
// the background player plays, pauses and reports its rate; the now-playing information is kept
// until cleared.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/media/VirtualOutputDevice.h"
#include "platform/uikit/MPMediaItem.h"
#include "tests/support/TestSupport.h"

namespace {

// The command center is process-wide, so each test's targets and enabled flags are cleared here;
// otherwise handlers that capture a finished test's locals would stay registered for later tests.
class RemoteCommands : public testing::Test {
 protected:
  void TearDown() override { MPRemoteCommandCenter::sharedCommandCenter().resetForTesting(); }
};

TEST_F(RemoteCommands, HandlersRunInOrderOnlyWhileEnabledAndUntilRemoved) {
  auto& center = MPRemoteCommandCenter::sharedCommandCenter();
  MPRemoteCommand& command = center.changePlaybackPositionCommand();
  std::vector<std::string> calls;
  // Each target is identified by the reference addTarget returns, and removeTarget later takes
  // that same reference.
  auto first = command.addTarget([&](const MPRemoteCommandEvent& e) {
    calls.push_back("first " + std::to_string(int(e.positionTime)));
    return MPRemoteCommandHandlerStatus::Success;
  });
  // Declared before the second lambda so that the lambda can capture it by reference; it is
  // assigned before any send, so the handler sees the real reference when it removes itself.
  MPRemoteCommandTargetRef second;
  second = command.addTarget([&](const MPRemoteCommandEvent& e) {
    calls.push_back(e.command->name());
    command.removeTarget(second);  // a handler may unregister itself while the command runs
    return MPRemoteCommandHandlerStatus::CommandFailed;
  });

  // A command starts disabled: send calls no handler and reports CommandFailed.
  EXPECT_EQ(command.send(12), MPRemoteCommandHandlerStatus::CommandFailed);  // disabled
  EXPECT_TRUE(calls.empty());
  command.setEnabled(true);
  // Both handlers run in the order they were added, and each gets the position 12 from the event.
  // The first returns Success and the second CommandFailed, and the send reports CommandFailed.
  EXPECT_EQ(command.send(12), MPRemoteCommandHandlerStatus::CommandFailed);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 12", "changePlaybackPosition"}));
  // The second handler removed itself during the previous send, so only the first runs now: it
  // returns Success and records 30.
  EXPECT_EQ(command.send(30), MPRemoteCommandHandlerStatus::Success);
  EXPECT_EQ(calls.back(), "first 30");
  command.removeTarget(first);
  // With no targets left, the command reports NoSuchContent. The call list stays at its three
  // entries: first 12, changePlaybackPosition and first 30.
  EXPECT_EQ(command.send(1), MPRemoteCommandHandlerStatus::NoSuchContent);
  EXPECT_EQ(calls.size(), 3u);
  // Commands are independent of each other.
  EXPECT_EQ(center.playCommand().targetCount(), 0u);
  EXPECT_FALSE(center.playCommand().isEnabled());
}

TEST(NowPlayingInfo, IsKeptUntilCleared) {
  auto& center = MPNowPlayingInfoCenter::defaultCenter();
  // The default center is shared, so the count is read first and only the difference is checked:
  // one publish for the set and one for the clear gives before + 2.
  const uint64_t before = center.publishCount();
  // A picked item's title goes in under the same key (this file includes both headers).
  MPMediaItem picked("Take 1", "/music/take1.m4a");
  center.setNowPlayingInfo(MPNowPlayingInfo{{MPMediaItemPropertyTitle, picked.valueForProperty(MPMediaItemPropertyTitle)},
                                            {MPNowPlayingInfoPropertyPlaybackRate, 1.5}});
  auto info = center.nowPlayingInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(std::get<std::string>(info->at(MPMediaItemPropertyTitle)), "Take 1");
  EXPECT_EQ(std::get<double>(info->at(MPNowPlayingInfoPropertyPlaybackRate)), 1.5);
  center.setNowPlayingInfo(std::nullopt);
  EXPECT_FALSE(center.nowPlayingInfo());
  EXPECT_EQ(center.publishCount(), before + 2);
}

TEST(AVPlayer, PlaysPausesAndReportsItsRate) {
  testsupport::TempDir dir;
  // The clip is short enough that the 2 s advance below runs past its end.
  mediafixtures::writeSineWav(dir / "music.wav", 1.0, 8000);
  auto player = AVPlayer::playerWithURL((dir / "music.wav").string());
  ASSERT_EQ(player->status(), AVPlayer::Status::ReadyToPlay);
  EXPECT_FALSE(player->hasVideo());
  EXPECT_EQ(player->rate(), 0.0f);
  player->setRate(1.5f);
  EXPECT_EQ(player->rate(), 1.5f);
  // The output device is fetched once playback has started; its frame count is compared across the
  // pause.
  auto sink = VirtualOutputDevice::lastOpened();
  RunLoop::main().advance(0.2);
  // Worked number: 0.2 s of run-loop time at rate 1.5 moves the media clock about 0.3 s, within
  // ±0.03.
  EXPECT_NEAR(player->currentTime(), 0.3, 0.03);
  player->pause();
  EXPECT_EQ(player->rate(), 0.0f);
  const uint64_t rendered = sink->framesRendered();
  RunLoop::main().advance(0.2);
  // While paused, advancing the run loop must not render any frames to the device.
  EXPECT_EQ(sink->framesRendered(), rendered);
  player->play();
  RunLoop::main().advance(2.0);
  EXPECT_EQ(player->rate(), 0.0f);  // the music ended

  // A missing file still gives a player, but its status is Failed; play leaves the rate at 0 and
  // the duration reads 0.
  auto missing = AVPlayer::playerWithURL((dir / "missing.mp3").string());
  EXPECT_EQ(missing->status(), AVPlayer::Status::Failed);
  missing->play();
  EXPECT_EQ(missing->rate(), 0.0f);
  EXPECT_EQ(missing->duration(), 0.0);
}

}  // namespace
