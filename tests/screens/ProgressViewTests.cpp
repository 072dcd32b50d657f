// The level bar: its colour against the threshold slider, the slider's travel, reset, and a
// maximum of 0.
#include <memory>

#include "library/UIAppearance.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/ProgressView.h"
#include "tests/screens/ScreensFixture.h"

namespace {

// Each test starts from a bar 300 by 14 points, laid out once. barColour reads the inner progress
// view's tint as an optional, so a comparison with a theme colour also fails when no tint was set
// at all.
class ProgressViewTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    bar = ProgressView::create();
    bar->setFrame(CGRectMake(0, 0, 300, 14));
    bar->layoutIfNeeded();
  }
  std::optional<UIColor> barColour() const { return bar->progressView()->progressTintColor(); }
  static UIColor tint() { return UIAppearance::shared().tintColor(); }
  static UIColor warning() { return UIAppearance::shared().warningTintColor(); }

  std::shared_ptr<ProgressView> bar;
};

// Target object that counts value-changed actions delivered to it.
struct Counter {
  void changed() { ++count; }
  int count = 0;
};

TEST_F(ProgressViewTest, WithoutASliderTheBarOnlyShowsTheLevel) {
  EXPECT_FALSE(bar->slider());
  for (float level : {0.f, 0.5f, 1.f}) {
    bar->setProgress(level);
    EXPECT_FLOAT_EQ(bar->progress(), level);
    EXPECT_EQ(barColour(), tint());
  }
  // With no slider there is no threshold, so value() reads 0.
  EXPECT_EQ(bar->value(), 0);
  auto counter = std::make_shared<Counter>();
  bar->addTarget(counter, &Counter::changed, UIControlEventValueChanged);
  // Setting a maximum is what creates the slider; the target registered above is not carried over
  // to it, so the count stays at 0.
  bar->setMaxValue(1);
  bar->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(counter->count, 0) << "a target added before the slider existed is not registered";
  bar->reset();
  // Both calls run with no slider present; the first removes the one created above.
  bar->reset();  // without a slider: nothing
  EXPECT_FALSE(bar->slider());
}

TEST_F(ProgressViewTest, TheLevelIsInTheTintAboveTheThresholdAndInTheWarningColourAtOrBelowIt) {
  bar->setMaxValue(1);
  bar->setValue(0.3f);
  ASSERT_TRUE(bar->slider());
  EXPECT_FLOAT_EQ(bar->slider()->value(), 0.3f);
  struct Case {
    float level;
    bool above;
  };
  // The slider's 0.3 is the threshold: a level equal to it still counts as at or below and takes
  // the warning colour, while 0.35 and 1 are above it and take the tint.
  const Case cases[] = {{0.35f, true}, {0.3f, false}, {0.2f, false}, {1.f, true}, {0.f, false}};
  for (const Case& c : cases) {
    bar->setProgress(c.level);
    EXPECT_EQ(barColour(), c.above ? tint() : warning()) << c.level;
  }
}

TEST_F(ProgressViewTest, TheSliderTravelsBetweenTheMarginAndOneMinusItAndReportsTheClampedValue) {
  bar->setMaxValue(1);
  // 0.1 becomes the margin: with a maximum of 1 the slider stays between 0.1 and 0.9, so drags to
  // 0 or 0.05 land on 0.1 and drags to 0.95 or 1 land on 0.9.
  bar->setValue(0.1f);
  bar->layoutIfNeeded();
  float seen = -1;
  struct Reader {
    ProgressView* bar;
    float* seen;
    void changed() { *seen = bar->value(); }
  };
  // Reader holds raw pointers to the bar and to the local seen; both live until the end of the
  // test.
  auto reader = std::make_shared<Reader>(Reader{bar.get(), &seen});
  bar->addTarget(reader, &Reader::changed, UIControlEventValueChanged);
  struct Case {
    float dragTo, lands;
  };
  const Case cases[] = {{0.0f, 0.1f}, {0.05f, 0.1f}, {0.5f, 0.5f}, {0.95f, 0.9f}, {1.0f, 0.9f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(UITestDriver::dragSlider(bar->slider(), c.dragTo)) << c.dragTo;
    EXPECT_NEAR(bar->slider()->value(), c.lands, 1e-3) << c.dragTo;
    // The target runs after the clamp, so it already reads the corrected value, not where the
    // finger went.
    EXPECT_NEAR(seen, c.lands, 1e-3) << "the panel's target reads the clamped value";
  }
  // A larger maximum scales the threshold.
  bar->setMaxValue(2);
  // With a maximum of 2 the reported value is the slider position times the maximum: 0.25 × 2 =
  // 0.5.
  bar->slider()->setValue(0.25f);
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
}

TEST_F(ProgressViewTest, ResetRemovesTheSliderAndANewOneTakesTheThemeAgain) {
  bar->setMaxValue(1);
  bar->setValue(0.2f);
  bar->setProgress(0.1f);
  EXPECT_EQ(barColour(), warning());
  auto first = bar->slider();
  // Reset detaches the slider from its superview and zeroes the maximum, but keeps the margin and
  // the level; with no threshold left, the bar goes back to the tint.
  bar->reset();
  EXPECT_FALSE(bar->slider());
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(bar->maxValue(), 0);
  EXPECT_FLOAT_EQ(bar->minValue(), 0.2f) << "the margin stays";
  EXPECT_FLOAT_EQ(bar->progress(), 0.1f) << "the level stays";
  EXPECT_EQ(barColour(), tint());

  // The theme changes while no slider exists; the slider created next must take the new theme's
  // warning tint and the track its disabled tint.
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("Blue")), "Theme");
  NSNotificationCenter::defaultCenter().postNotificationName("SettingsThemeDidChange");
  bar->setMaxValue(1);
  ASSERT_TRUE(bar->slider());
  EXPECT_NE(bar->slider(), first);
  EXPECT_EQ(bar->slider()->tintColor(), warning());
  EXPECT_EQ(bar->slider()->superview().get(), bar.get());
  EXPECT_EQ(bar->progressView()->trackTintColor(), UIAppearance::shared().disabledTintColor());
}

TEST_F(ProgressViewTest, AMaximumOfZeroLeavesTheSliderWhereItIs) {
  bar->setMaxValue(1);
  bar->setValue(0.4f);
  // With a maximum of 0, setValue only updates the margin (0.25); the slider stays at 0.4 and
  // value() reads 0.
  bar->setMaxValue(0);
  bar->setValue(0.25f);
  EXPECT_FLOAT_EQ(bar->slider()->value(), 0.4f);
  EXPECT_FLOAT_EQ(bar->minValue(), 0.25f);
  EXPECT_EQ(bar->value(), 0);
  // A value-changed action with a maximum of 0 does not clamp the slider to the new margin, so it
  // stays at 0.4.
  bar->slider()->sendActionsForControlEvents(UIControlEventValueChanged);  // no clamp through 0
  EXPECT_FLOAT_EQ(bar->slider()->value(), 0.4f);
}

}  // namespace
