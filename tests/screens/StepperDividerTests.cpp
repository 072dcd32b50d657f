// The mix screen's volume stepper shows its value between its halves: the divider image is the
// value label rendered afresh, or a plain line at the value 0; the label follows the tint.
#include <gtest/gtest.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "screens/SAStepperControl.h"

TEST(StepperDividerTest, TheDividerShowsTheValueOrALineAtZero) {
  auto stepper = SAStepperControl::initWithFrame(CGRectZero);
  stepper->setMinimumValue(0);
  stepper->setMaximumValue(100);
  ASSERT_TRUE(stepper->label());
  EXPECT_EQ(stepper->label()->frame().size, (CGSize{30, 29}));
  const struct {
    double value;
    std::string text;
    size_t lines;
  } cases[] = {{100, "100", 0}, {70, "70", 0}, {2.5, "2.5", 0}, {0, "", 1}, {10, "10", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    stepper->setValue(c.value);
    // Whatever the half states, the image is made afresh from the label.
    auto image = stepper->dividerImageForLeftSegmentState(UIControlStateNormal, UIControlStateDisabled);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{30, 29}));
    EXPECT_EQ(stepper->label()->text(), c.text);
    ASSERT_EQ(stepper->label()->subviews().size(), c.lines) << "the line only at 0, never left over";
    if (c.lines) {
      auto line = stepper->label()->subviews().front();
      EXPECT_EQ(line->frame(), CGRectMake(14, 0, 2, 29));
      EXPECT_EQ(line->backgroundColor(), stepper->tintColor().colorWithAlphaComponent(0.5));
    }
  }
  stepper->setTintColor(UIColor(1, 0, 0, 1));
  EXPECT_EQ(stepper->label()->textColor(), UIColor(1, 0, 0, 1)) << "the value is written in the tint";
}
