/*
 * Checks a volume control placed in a window over simulated audio hardware with two outputs.
 * Dragging its slider sets the output volume, and taps near its end images jump to the ends. A
 * route button lists the outputs in a sheet and switches the one in use. Theme changes recolour
 * the slider and the route button, and a right-to-left locale mirrors the end images. The fixture
 * resets the audio session and the outputs both before and after each test, so no volume, route or
 * hardware setting carries over from one test to the next.
 */
#include <memory>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioOutputs.h"
#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/VolumeView.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

class VolumeTest : public ControlTest {
 protected:
  // Order matters here: the session is reset before the hardware is replaced, and the view is
  // created only afterwards, so it starts from two outputs; the route button test depends on that
  // count.
  void SetUp() override {
    ControlTest::SetUp();
    AVAudioSession::sharedInstance().resetForTesting();
    AudioOutputs::resetForTesting();
    auto hardware = AVAudioSession::sharedInstance().virtualHardware();
    // Each output is a port type, a display name and a sink identifier; the sink identifier is
    // what AudioOutputs::currentOutput() reports once that output is chosen.
    hardware.outputs = {{AVAudioSessionPortBuiltInSpeaker, "Speakers", "sink-speakers"},
                        {AVAudioSessionPortHeadphones, "Headphones", "sink-headphones"}};
    AVAudioSession::sharedInstance().setVirtualHardware(hardware);
    view_ = VolumeView::create();
    place(view_, CGRectMake(8, 500, 374, 32));
  }
  void TearDown() override {
    AVAudioSession::sharedInstance().resetForTesting();
    AudioOutputs::resetForTesting();
    ControlTest::TearDown();
  }
  std::shared_ptr<VolumeView> view_;
};

TEST_F(VolumeTest, DraggingTheSliderSetsTheOutputVolume) {
  auto slider = view_->volumeSlider();
  ASSERT_TRUE(slider);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f) << "shows the output's volume";
  ASSERT_TRUE(UITestDriver::dragSlider(slider, 0.8f));
  // A drag lands only near its target, so this check allows 0.02; the exact match on the next line
  // shows the slider holds the same value it wrote.
  EXPECT_NEAR(AudioOutputs::volume(), 0.8, 0.02);
  EXPECT_FLOAT_EQ(AudioOutputs::volume(), slider->value());
}

TEST_F(VolumeTest, TapsAroundTheEndImagesSetTheVolumeToItsEnds) {
  auto slider = view_->volumeSlider();
  window_->layoutIfNeeded();
  CGRect minImage = slider->minimumValueImageRectForBounds(slider->bounds());
  CGRect maxImage = slider->maximumValueImageRectForBounds(slider->bounds());
  ASSERT_FALSE(CGRectIsEmpty(minImage)) << "the theme put the end images in place";
  // Each button is its end image's rect grown by 8 points on every side; a 20 by 20 image gives a
  // 36 by 36 button, which is why a touch 7 points past the image still hits it.
  EXPECT_EQ(view_->minButton()->frame(), CGRectInset(minImage, -8, -8));
  EXPECT_EQ(view_->maxButton()->frame(), CGRectInset(maxImage, -8, -8));
  // A touch 7 points right of the minimum image, over the track, still lands on its button.
  auto hit = slider->hitTest({CGRectGetMaxX(minImage) + 7, CGRectGetMidY(minImage)});
  EXPECT_EQ(hit, view_->minButton());
  EXPECT_TRUE(UITestDriver::tap(view_->minButton()));
  EXPECT_FLOAT_EQ(AudioOutputs::volume(), 0);
  EXPECT_TRUE(UITestDriver::tap(view_->maxButton()));
  EXPECT_FLOAT_EQ(AudioOutputs::volume(), 1);
  EXPECT_FLOAT_EQ(slider->value(), slider->maximumValue());
}

TEST_F(VolumeTest, TheRouteButtonListsTheOutputsAndSwitchesTheOneInUse) {
  auto button = view_->routeButton();
  EXPECT_FALSE(button->isHidden()) << "two outputs";
  ASSERT_TRUE(UITestDriver::tap(button));
  UITestDriver::pump();
  auto sheet = UITestDriver::presentedAlert(root_);
  ASSERT_TRUE(sheet);
  std::vector<std::string> titles;
  for (const auto& a : sheet->actions()) titles.push_back(a->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"✓ Speakers", "Headphones", NSLocalizedString("Cancel")}));
  ASSERT_TRUE(UITestDriver::chooseAlertAction(root_, "Headphones"));
  EXPECT_EQ(AudioOutputs::currentOutput(), "sink-headphones");

  // Dropping the last output leaves only the speakers; refresh() makes the view read the outputs
  // again before the button's visibility is checked.
  auto hardware = AVAudioSession::sharedInstance().virtualHardware();
  hardware.outputs.pop_back();
  AVAudioSession::sharedInstance().setVirtualHardware(hardware);
  view_->refresh();
  EXPECT_TRUE(button->isHidden()) << "nothing to choose from with one output";
}

TEST_F(VolumeTest, ThemeRecoloursTheSliderAndTheRouteButton) {
  switchTheme("Blue");
  const auto& theme = UIAppearance::shared();
  auto slider = view_->volumeSlider();
  EXPECT_EQ(*slider->minimumTrackTintColor(), theme.barBackgroundColor());
  EXPECT_EQ(*slider->maximumTrackTintColor(), theme.disabledTintColor());
  auto normal = view_->routeButtonImageForState(UIControlStateNormal);
  auto highlighted = view_->routeButtonImageForState(UIControlStateHighlighted);
  ASSERT_TRUE(normal && highlighted);
  EXPECT_NE(normal, highlighted);
}

}  // namespace

namespace {

// The locale is switched before the view is created, so the new view builds its images under
// right-to-left; the saved identifier is restored at the end so later tests see the usual locale.
TEST_F(VolumeTest, RightToLeftMirrorsTheEndImagesAndTheButtonsStillCoverThem) {
  std::string saved = NSLocale::currentLocale().localeIdentifier();
  NSLocale::setCurrentForTesting("ar_EG");
  auto view = VolumeView::create();
  place(view, CGRectMake(8, 560, 374, 32));
  auto slider = view->volumeSlider();
  ASSERT_TRUE(slider->minimumValueImage() && slider->maximumValueImage());
  EXPECT_EQ(slider->minimumValueImage()->imageOrientation(), UIImageOrientationUpMirrored);
  EXPECT_EQ(slider->maximumValueImage()->imageOrientation(), UIImageOrientationUpMirrored);
  EXPECT_EQ(view->minButton()->frame(), CGRectInset(slider->minimumValueImageRectForBounds(slider->bounds()), -8, -8));
  NSLocale::setCurrentForTesting(saved);
}

}  // namespace
