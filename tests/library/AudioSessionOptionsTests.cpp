/*
 * Checks which category options activeRecordSession and activePlaySession choose for the shared
 * audio session under several device profiles written onto the shared UIDevice. Each case sets a
 * device through use, calls one activation helper and compares the whole options value as one
 * number. The session and the device are both process-wide, so the fixture resets the session
 * before each test and resets both after it. The last fixture test checks that asking again for
 * the options already in force changes no category but still counts an activation.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/AVAudioSessionOptions.h"
#include "platform/uikit/UIDevice.h"

namespace {

// A device profile: name only labels failed expectations, while idiom, model and system version
// are what use writes onto the shared UIDevice.
struct Device {
  const char* name;
  UIUserInterfaceIdiom idiom;
  const char* model;
  const char* systemVersion;
};
const Device kPhone10{"phone, 10.3.1", UIUserInterfaceIdiom::Phone, "iPhone", "10.3.1"};
const Device kPhone9{"phone, 9.3", UIUserInterfaceIdiom::Phone, "iPhone", "9.3"};
// Uses the Phone idiom, yet its expected options below match the pad rows and not the phone rows,
// so more than the idiom decides the result.
const Device kPod10{"pod, 11.0", UIUserInterfaceIdiom::Phone, "iPod touch", "11.0"};
const Device kPad10{"pad, 12.1", UIUserInterfaceIdiom::Pad, "iPad", "12.1"};

class AudioSessionOptions : public testing::Test {
 protected:
  void SetUp() override { session.resetForTesting(); }
  void TearDown() override {
    UIDevice::currentDevice().resetForTesting();
    session.resetForTesting();
  }
  void use(const Device& d) {
    UIDevice& device = UIDevice::currentDevice();
    device.setUserInterfaceIdiom(d.idiom);
    device.setModel(d.model);
    device.setSystemVersion(d.systemVersion);
  }
  // A reference to the one process-wide session that every test shares, which is why SetUp and
  // TearDown both reset it.
  AVAudioSession& session = AVAudioSession::sharedInstance();
};

TEST_F(AudioSessionOptions, RecordingOptionsFollowBluetoothReceiverMusicAndSystemVersion) {
  struct Case { Device device; bool bluetooth; bool music; AVAudioSessionCategoryOptions want; };
  // Each row gives device, bluetooth flag, music flag and the expected options; on the 9.3 phone
  // the music flag makes no difference (13 and 13, 9 and 9).
  const Case cases[] = {
      {kPhone10, true, false, 77}, {kPhone10, true, true, 13}, {kPhone10, false, false, 105}, {kPhone10, false, true, 9},
      {kPhone9, true, false, 13},  {kPhone9, true, true, 13},  {kPhone9, false, false, 9},    {kPhone9, false, true, 9},
      {kPod10, true, false, 69},   {kPod10, true, true, 5},    {kPod10, false, false, 97},    {kPod10, false, true, 1},
      {kPad10, true, false, 69},   {kPad10, true, true, 5},    {kPad10, false, false, 97},    {kPad10, false, true, 1},
  };
  for (const Case& c : cases) {
    use(c.device);
    activeRecordSession(session, c.bluetooth, c.music);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
    EXPECT_EQ(session.categoryOptions(), c.want) << c.device.name << " bluetooth " << c.bluetooth << " music " << c.music;
    EXPECT_TRUE(session.isActive());
  }
  // The session is not reset between these calls: a music session followed by a record session
  // with bluetooth must give 77, the same as the fresh phone row with bluetooth and no music.
  use(kPhone10);
  activeMusicRecordSession(session);
  EXPECT_EQ(session.categoryOptions(), 9u);
  activeRecordSession(session, true);
  EXPECT_EQ(session.categoryOptions(), 77u);
}

TEST_F(AudioSessionOptions, PlaybackOptionsFollowReceiverAndSystemVersion) {
  struct Case { Device device; bool receiver; AVAudioSessionCategoryOptions want; };
  const Case cases[] = {
      {kPhone10, true, 0}, {kPhone10, false, 104}, {kPhone9, false, 8}, {kPad10, false, 96},
  };
  for (const Case& c : cases) {
    use(c.device);
    activePlaySession(session, c.receiver);
    EXPECT_EQ(session.categoryOptions(), c.want) << c.device.name << " receiver " << c.receiver;
  }
}

// Counters are read after a first activation; repeating the same request must leave the category
// change count alone but add one activation, and flipping the receiver flag must add one category
// change.
TEST_F(AudioSessionOptions, OptionsAlreadyInForceAreNotSetAgainButTheSessionIsActivatedAgain) {
  use(kPhone10);
  activePlaySession(session, false);
  uint64_t categoryChanges = session.categoryChangeCount();
  uint64_t activations = session.activationCount();
  activePlaySession(session, false);
  EXPECT_EQ(session.categoryChangeCount(), categoryChanges);
  EXPECT_EQ(session.activationCount(), activations + 1);
  activePlaySession(session, true);
  EXPECT_EQ(session.categoryChangeCount(), categoryChanges + 1);
}

// Runs without the fixture, so it resets the device itself and resets the session at the end; with
// the device in its reset state, playback without the receiver must not carry the
// default-to-speaker bit.
TEST(DesktopDevice, HasNoEarpieceSoPlaybackNeverAsksForTheSpeaker) {
  UIDevice::currentDevice().resetForTesting();
  activePlaySession(AVAudioSession::sharedInstance(), false);
  EXPECT_EQ(AVAudioSession::sharedInstance().categoryOptions() & AVAudioSessionCategoryOptionDefaultToSpeaker, 0u);
  AVAudioSession::sharedInstance().resetForTesting();
}

}  // namespace
