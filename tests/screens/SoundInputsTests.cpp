// The input chooser on its own: when it asks, what its rows do, and a failed choice.
#include <memory>
#include <vector>

#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/SoundInputsViewController.h"
#include "tests/screens/ScreensFixture.h"

namespace {

// Appends each didFinish cancelled flag in order, so tests can check both the count of answers and
// the last one.
struct Listener : SoundInputsViewControllerDelegate {
  void didFinish(SoundInputsViewController&, bool cancelled) override { answers.push_back(cancelled); }
  std::vector<bool> answers;
};

class SoundInputsTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // The audio session is reset after the base set-up and again before the base tear-down, so
    // virtual hardware from one test never reaches the next.
    AVAudioSession::sharedInstance().resetForTesting();
  }
  void TearDown() override {
    AVAudioSession::sharedInstance().resetForTesting();
    ScreensTest::TearDown();
  }
  // Copies the virtual hardware, swaps only its input list and writes it back, leaving the other
  // hardware fields as they were.
  static void setInputs(std::vector<AVAudioSessionPortDescription> inputs) {
    auto hw = session().virtualHardware();
    hw.inputs = std::move(inputs);
    session().setVirtualHardware(hw);
  }
  static AVAudioSession& session() { return AVAudioSession::sharedInstance(); }
  static std::shared_ptr<UIViewController> root() { return ControllerFactory::rootViewController(); }
  // Presents the sheet over the application's root.
  void present(const std::shared_ptr<SoundInputsViewController>& sheet) {
    // The pump completes the presentation before tests look for alert actions.
    ControllerFactory::presentViewController(sheet, false);
    UITestDriver::pump();
  }
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

const AVAudioSessionPortDescription kMic{AVAudioSessionPortBuiltInMic, "Microphone", "virtual-mic"};
const AVAudioSessionPortDescription kUsb{AVAudioSessionPortUSBAudio, "USB interface", "virtual-usb"};

TEST_F(SoundInputsTest, OneInputNeedsNoSheetButTheSessionIsReadyToRecord) {
  setInputs({kMic});
  // With a single input, sheet returns null but still leaves the session in play-and-record,
  // active, without the Bluetooth option.
  EXPECT_FALSE(SoundInputsViewController::sheet(false));
  EXPECT_EQ(session().category(), AVAudioSessionCategoryPlayAndRecord);
  EXPECT_TRUE(session().isActive());
  EXPECT_FALSE(session().categoryOptions() & AVAudioSessionCategoryOptionAllowBluetooth);
}

TEST_F(SoundInputsTest, ARowMakesItsInputPreferredAndCancelSaysSo) {
  launchApp();
  setInputs({kMic, kUsb});
  struct Case {
    const char* choice;
    bool cancelled;
    const char* preferred;
  };
  // Cancel expects USB to stay preferred because the row chosen in the previous round remains in
  // effect.
  const Case cases[] = {{"USB interface", false, "virtual-usb"}, {"Cancel", true, "virtual-usb"},
                        {"Microphone", false, "virtual-mic"}};
  for (const Case& c : cases) {
    auto sheet = SoundInputsViewController::sheet(false);
    ASSERT_TRUE(sheet);
    sheet->setDelegate(listener);
    present(sheet);
    // Each round presents a fresh sheet while the same listener accumulates answers, three in all.
    ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), c.choice)) << c.choice;
    UITestDriver::pump();
    ASSERT_FALSE(listener->answers.empty());
    EXPECT_EQ(listener->answers.back(), c.cancelled) << c.choice;
    ASSERT_TRUE(session().preferredInput());
    EXPECT_EQ(session().preferredInput()->UID(), c.preferred) << c.choice;
  }
  EXPECT_EQ(listener->answers.size(), 3u);
}

TEST_F(SoundInputsTest, AnInputThatWentAwayIsLoggedAndTheChoiceStillCounts) {
  launchApp();
  setInputs({kMic, kUsb});
  auto sheet = SoundInputsViewController::sheet(false);
  ASSERT_TRUE(sheet);
  sheet->setDelegate(listener);
  present(sheet);
  setInputs({kMic});  // unplugged while the sheet is up
  // stderr is captured around the choice so the test can check that something was logged for the
  // vanished input.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root(), "USB interface"));
  UITestDriver::pump();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(listener->answers, std::vector<bool>{false});
  // A missing preferred input counts as an empty UID, which also passes.
  EXPECT_NE(session().preferredInput() ? session().preferredInput()->UID() : std::string(), "virtual-usb");
}

}  // namespace
