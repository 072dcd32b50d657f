// The audio session on the virtual back end, and the system sounds.
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioServices.h"
#include "platform/media/VirtualOutputDevice.h"

namespace {

class AudioSession : public testing::Test {
 protected:
  // The session is a process-wide singleton, so it is reset before and after each test to keep
  // category, hardware and route from carrying over between tests.
  void SetUp() override { session().resetForTesting(); }
  void TearDown() override { session().resetForTesting(); }
  static AVAudioSession& session() { return AVAudioSession::sharedInstance(); }
};

TEST_F(AudioSession, CategoryOptionsAndActivationAreKept) {
  // A fresh session starts in SoloAmbient.
  EXPECT_EQ(session().category(), AVAudioSessionCategorySoloAmbient);
  auto options = AVAudioSessionCategoryOptionMixWithOthers | AVAudioSessionCategoryOptionAllowBluetooth;
  ASSERT_TRUE(session().setCategory(AVAudioSessionCategoryPlayAndRecord, options));
  ASSERT_TRUE(session().setActive(true));
  EXPECT_EQ(session().category(), AVAudioSessionCategoryPlayAndRecord);
  EXPECT_EQ(session().categoryOptions(), options);
  EXPECT_TRUE(session().isActive());
  // One successful setCategory and one activation give a count of 1 each.
  EXPECT_EQ(session().categoryChangeCount(), 1u);
  EXPECT_EQ(session().activationCount(), 1u);
  std::string error;
  // An unknown category fails, fills the error text and leaves the previous category in place.
  EXPECT_FALSE(session().setCategory("NoSuchCategory", 0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(session().category(), AVAudioSessionCategoryPlayAndRecord);
}

TEST_F(AudioSession, HardwareFormatAndGainComeFromTheVirtualHardware) {
  AVAudioSession::VirtualHardware hw;
  hw.sampleRate = 48000;
  hw.inputChannels = 2;
  hw.inputGain = 0.25f;
  // The session's sample rate, channel count and gain are read back from the virtual hardware
  // installed here.
  session().setVirtualHardware(hw);
  EXPECT_EQ(session().sampleRate(), 48000.0);
  EXPECT_EQ(session().inputNumberOfChannels(), 2u);
  EXPECT_TRUE(session().isInputGainSettable());
  EXPECT_FLOAT_EQ(session().inputGain(), 0.25f);
  EXPECT_TRUE(session().setInputGain(1.0f));
  EXPECT_FLOAT_EQ(session().inputGain(), 1.0f);
  std::string error;
  // Gains below 0, above 1 or NaN are refused, and the gain stays at the 1.0 set just before.
  for (float bad : {-0.1f, 1.5f, NAN}) {
    EXPECT_FALSE(session().setInputGain(bad, &error)) << bad;
    EXPECT_FLOAT_EQ(session().inputGain(), 1.0f);
  }
  // With the gain marked unsettable even an in-range value is refused; error was cleared so the
  // check sees only this call's message.
  hw.inputGainSettable = false;
  session().setVirtualHardware(hw);
  error.clear();
  EXPECT_FALSE(session().isInputGainSettable());
  EXPECT_FALSE(session().setInputGain(0.5f, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(AudioSession, PreferredInputChoosesTheRouteInputAndMustBeAvailable) {
  AVAudioSession::VirtualHardware hw;
  hw.inputs = {{AVAudioSessionPortBuiltInMic, "Internal Microphone", "mic"},
               {AVAudioSessionPortBluetoothHFP, "Headset", "bluez_input.00_11"},
               {AVAudioSessionPortUSBAudio, "USB Mic", "usb"}};
  hw.outputs = {{AVAudioSessionPortHeadphones, "Headphones", "sink"}};
  session().setVirtualHardware(hw);
  auto inputs = session().availableInputs();
  ASSERT_EQ(inputs.size(), 3u);
  // availableInputs keeps the order of hw.inputs, so index 1 is the Bluetooth headset.
  EXPECT_EQ(inputs[1]->portType(), AVAudioSessionPortBluetoothHFP);
  // With no preferred input the route uses the first listed input and the first listed output.
  EXPECT_EQ(session().currentRoute()->inputs().front()->UID(), "mic");
  EXPECT_EQ(session().currentRoute()->outputs().front()->portType(), AVAudioSessionPortHeadphones);

  ASSERT_TRUE(session().setPreferredInput(inputs[1]));
  EXPECT_EQ(session().currentRoute()->inputs().front()->UID(), "bluez_input.00_11");
  EXPECT_EQ(session().preferredInput()->portName(), "Headset");

  // This port is not among the available inputs, so choosing it fails and the route keeps the
  // headset.
  auto gone = std::make_shared<AVAudioSessionPortDescription>(AVAudioSessionPortLineIn, "Line", "line");
  std::string error;
  EXPECT_FALSE(session().setPreferredInput(gone, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(session().currentRoute()->inputs().front()->UID(), "bluez_input.00_11");

  // Passing null clears the preference and the route returns to the first input.
  ASSERT_TRUE(session().setPreferredInput(nullptr));
  EXPECT_EQ(session().currentRoute()->inputs().front()->UID(), "mic");
}

TEST_F(AudioSession, RecordPermissionIsAlwaysGranted) {
  EXPECT_EQ(session().recordPermission(), AVAudioSessionRecordPermission::Granted);
  int answers = 0;
  session().requestRecordPermission([&](bool granted) {
    EXPECT_TRUE(granted);
    ++answers;
  });
  // The answer arrives before requestRecordPermission returns, so the count is already 1.
  EXPECT_EQ(answers, 1);
}

TEST_F(AudioSession, InjectedNotificationsCarryTheirUserInfoAndArriveOnTheMainThread) {
  std::vector<NSNotification> seen;
  auto a = NSNotificationCenter::defaultCenter().addObserverForName(
      AVAudioSessionInterruptionNotification, [&](const NSNotification& n) {
        EXPECT_TRUE(RunLoop::main().isMainThread());
        seen.push_back(n);
      });
  auto b = NSNotificationCenter::defaultCenter().addObserverForName(
      AVAudioSessionRouteChangeNotification, [&](const NSNotification& n) { seen.push_back(n); });

  // Posted on the main thread, so the observer sees it at once.
  session().postInterruption(AVAudioSessionInterruptionTypeBegan);
  // From another thread: delivered through the main queue.
  std::thread([] {
    AVAudioSession::sharedInstance().postInterruption(AVAudioSessionInterruptionTypeEnded,
                                                      AVAudioSessionInterruptionOptionShouldResume);
  }).join();
  // The post from the other thread is queued to the main run loop, so only the first has been seen
  // until runUntilIdle delivers it.
  EXPECT_EQ(seen.size(), 1u);
  RunLoop::main().runUntilIdle();
  auto previous = session().currentRoute();
  // Posted on the main thread and delivered immediately, making three notifications in order.
  session().postRouteChange(AVAudioSessionRouteChangeReasonOldDeviceUnavailable, previous);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(std::any_cast<uint64_t>(seen[0].userInfo.at(AVAudioSessionInterruptionTypeKey)),
            AVAudioSessionInterruptionTypeBegan);
  // The Began interruption carries no option key; only the Ended one carries ShouldResume.
  EXPECT_EQ(seen[0].userInfo.count(AVAudioSessionInterruptionOptionKey), 0u);
  EXPECT_EQ(std::any_cast<uint64_t>(seen[1].userInfo.at(AVAudioSessionInterruptionTypeKey)),
            AVAudioSessionInterruptionTypeEnded);
  EXPECT_EQ(std::any_cast<uint64_t>(seen[1].userInfo.at(AVAudioSessionInterruptionOptionKey)),
            AVAudioSessionInterruptionOptionShouldResume);
  EXPECT_EQ(std::any_cast<uint64_t>(seen[2].userInfo.at(AVAudioSessionRouteChangeReasonKey)),
            AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
  auto route = std::any_cast<std::shared_ptr<AVAudioSessionRouteDescription>>(
      seen[2].userInfo.at(AVAudioSessionRouteChangePreviousRouteKey));
  // The previous route in userInfo is compared by pointer identity with the one that was posted.
  EXPECT_EQ(route, previous);
}

TEST(SystemSounds, KnownIdsPlayAShortToneAndOthersNothing) {
  struct Case {
    SystemSoundID id;
    double seconds;
  } cases[] = {{1000, 0.30}, {1001, 0.15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The total counts frames across all devices, so each case measures the difference from before
    // playing.
    uint64_t before = VirtualOutputDevice::totalFramesRendered();
    AudioServicesPlaySystemSound(c.id);
    auto sink = VirtualOutputDevice::lastOpened();
    ASSERT_NE(sink, nullptr);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(VirtualOutputDevice::totalFramesRendered() - before, uint64_t(std::lround(c.seconds * 44100)));
    // At least 90% of the tone must be audible, e.g. more than 11907 frames for 1000.
    EXPECT_GT(sink->framesAudible(), uint64_t(c.seconds * 44100 * 0.9));
    EXPECT_FALSE(sink->isOpen());  // released once played
  }
  uint64_t before = VirtualOutputDevice::totalFramesRendered();
  // This id is not among the cases above and is expected to render nothing, so the total stays
  // unchanged.
  AudioServicesPlaySystemSound(4095);
  RunLoop::main().advance(1.0);
  EXPECT_EQ(VirtualOutputDevice::totalFramesRendered(), before);
}

}  // namespace
