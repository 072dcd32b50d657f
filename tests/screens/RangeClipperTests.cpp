/*
 * Tests the trimming range control through its pan recognizers, skip steps and bubbles. A Recorder
 * delegate turns each callback into a short string, so a test can compare the exact sequence:
 * "will", "move" with the ends rounded to whole numbers, and "did" with the ends to play.
 * ClipperTest places a 322-point control with a length of 100, so each percent of the length is 3
 * points; drag uses this to turn percents into finger positions. RightToLeftTest switches the
 * locale to a right-to-left one before its fixture is built and restores the saved identifier
 * after teardown.
 */
#include <memory>
#include <string>
#include <vector>

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocale.h"
#include "screens/RangeClipper.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

struct Recorder : RangeClipperDelegate {
  std::vector<std::string> events;
  void trimControlWillChangeValue(RangeClipper&) override { events.push_back("will"); }
  void didChangeLeftValue(RangeClipper&, double left, double right) override {
    // Ends are rounded so the entries stay comparable as text; for example 14.6 and 75 become
    // "move 15-75".
    events.push_back("move " + std::to_string(int(std::lround(left))) + "-" + std::to_string(int(std::lround(right))));
  }
  void trimControlDidChangeValue(RangeClipper&, bool playLeft, bool playRight) override {
    // "L" when playback should start from the left end, "R" from the right end, "-" for neither.
    events.push_back(std::string("did ") + (playLeft ? "L" : "-") + (playRight ? "R" : "-"));
  }
};

// 322 points wide: the thumbs travel 300 points, 3 points per percent.
class ClipperTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    clipper_ = RangeClipper::create();
    recorder_ = std::make_shared<Recorder>();
    clipper_->setDelegate(recorder_);
    place(clipper_, CGRectMake(20, 300, 322, 44));
    // A fresh length selects the whole range, so every test begins with the ends at 0 and 100.
    clipper_->setLength(100);
  }
  // Drags the recognizer's view by `percents` of the length, one step per entry.
  static void drag(const std::shared_ptr<UIPanGestureRecognizer>& pan, std::vector<double> percents) {
    // Starts at the centre of the recognizer's view and adds one point per entry at the running
    // sum times 3 points: {47} makes one step 141 points right, while {1, -1} goes 3 points right
    // and then back to the start.
    CGRect b = pan->view()->bounds();
    CGPoint start{CGRectGetMidX(b), CGRectGetMidY(b)};
    std::vector<CGPoint> points{start};
    double sum = 0;
    for (double p : percents) {
      sum += p;
      points.push_back({start.x + sum * 3, start.y});
    }
    pan->drag(points);
  }

  std::shared_ptr<RangeClipper> clipper_;
  std::shared_ptr<Recorder> recorder_;
};

TEST_F(ClipperTest, ALengthSelectsEverythingAndAnUnknownLengthReadsZero) {
  clipper_->setLength(120);
  // The right end takes the whole length and the left end and position start at 0; the right thumb
  // sits at x 300, the far end of its 300-point travel.
  EXPECT_DOUBLE_EQ(clipper_->rightValue(), 120);
  EXPECT_DOUBLE_EQ(clipper_->leftValue(), 0);
  EXPECT_DOUBLE_EQ(clipper_->value(), 0);
  EXPECT_DOUBLE_EQ(clipper_->rightThumbView()->frame().origin.x, 300);

  // A negative length reads as 0, and after that the ends cannot move off 0, even with a skip step
  // requested.
  clipper_->setLength(-1);  // a recording whose duration is not known yet
  EXPECT_DOUBLE_EQ(clipper_->length(), 0);
  clipper_->setRightValue(30);
  clipper_->rightMinusSec(5);
  EXPECT_DOUBLE_EQ(clipper_->rightValue(), 0);
  EXPECT_DOUBLE_EQ(clipper_->leftValue(), 0);
}

TEST_F(ClipperTest, DraggedEndsStopFivePercentApart) {
  struct Case {
    double to;        // where the finger takes the left end (percent)
    double expected;  // where it stays
  } cases[] = {{47, 45}, {43, 43}, {70, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    clipper_->setLength(100);
    clipper_->setRightValue(50);
    clipper_->layoutIfNeeded();
    drag(clipper_->leftPan(), {c.to});
    EXPECT_NEAR(clipper_->leftValue(), c.expected, 1e-9);
    // Moving the left end past the playing position pushes the position along with it.
    EXPECT_GE(clipper_->value(), clipper_->leftValue()) << "the position is pushed along";
  }
  clipper_->setLength(100);
  clipper_->setLeftValue(60);
  clipper_->layoutIfNeeded();
  // The right end would go from 100 to 40, but it stops at 65, five percent above the left end at
  // 60; the +80 drag that follows would pass 100 and stops at the end.
  drag(clipper_->rightPan(), {-60});
  EXPECT_NEAR(clipper_->rightValue(), 65, 1e-9);
  drag(clipper_->rightPan(), {80});
  EXPECT_NEAR(clipper_->rightValue(), 100, 1e-9) << "not past the end";
}

TEST_F(ClipperTest, EachDragReportsBeginMovesAndWhereToPlayWithItsBubble) {
  // Each case picks a recognizer and its bubble through accessor lambdas, a one-step move in
  // percent, and the expected end report: the left end and the band play from the left, the right
  // end from the right, and the playing position from neither.
  struct Case {
    const char* name;
    std::shared_ptr<UIPanGestureRecognizer> (*pan)(RangeClipper&);
    std::shared_ptr<ClipperBubble> (*bubble)(RangeClipper&);
    double step;
    const char* end;
  } cases[] = {
      {"left", [](RangeClipper& c) { return c.leftPan(); }, [](RangeClipper& c) { return c.leftPopover(); }, 10, "did L-"},
      {"band", [](RangeClipper& c) { return c.middlePan(); }, [](RangeClipper& c) { return c.longPopover(); }, -5, "did L-"},
      {"current", [](RangeClipper& c) { return c.currentPan(); }, [](RangeClipper& c) { return c.currentPopover(); }, 15, "did --"},
      {"right", [](RangeClipper& c) { return c.rightPan(); }, [](RangeClipper& c) { return c.rightPopover(); }, -10, "did -R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipper_->setLength(100);
    clipper_->setLeftValue(20);
    clipper_->setRightValue(80);
    clipper_->layoutIfNeeded();
    recorder_->events.clear();
    auto pan = c.pan(*clipper_);
    auto bubble = c.bubble(*clipper_);
    CGRect b = pan->view()->bounds();
    CGPoint start{CGRectGetMidX(b), CGRectGetMidY(b)};
    // One begin, one move of step percent and one end, so exactly three delegate calls are
    // expected.
    pan->beginTouch(start);
    pan->moveTouch({start.x + c.step * 3, start.y}, 0.1);
    // The bubble is fully shown during the drag and carries a time, then fades to 0 once the touch
    // ends.
    EXPECT_DOUBLE_EQ(bubble->alpha(), 1);
    EXPECT_FALSE(bubble->timeLabel()->text().empty());
    pan->endTouch();
    EXPECT_DOUBLE_EQ(bubble->alpha(), 0);
    ASSERT_EQ(recorder_->events.size(), 3u);
    EXPECT_EQ(recorder_->events[0], "will");
    EXPECT_EQ(recorder_->events[1].rfind("move ", 0), 0u);
    EXPECT_EQ(recorder_->events[2], c.end);
  }
  // Each case resets the ends to 20 and 80, so the right case leaves the right end at 80 − 10 =
  // 70. The band bubble keeps the text from its own case, where −5 % moved the band to 15 to 75.
  EXPECT_EQ(clipper_->rightPopover()->timeLabel()->text(), Helper::shared().displayTime(70));
  EXPECT_EQ(clipper_->longPopover()->timeLabel()->text(), Helper::shared().displayTime(15) + " - " + Helper::shared().displayTime(75));

  // A cancelled drag hides nothing and reports no end.
  recorder_->events.clear();
  auto pan = clipper_->leftPan();
  pan->beginTouch({11, 14});
  pan->moveTouch({20, 14}, 0.1);
  // endTouch(true) cancels: the last event is still a move, no "did" follows, and the bubble stays
  // visible.
  pan->endTouch(true);
  EXPECT_DOUBLE_EQ(clipper_->leftPopover()->alpha(), 1);
  EXPECT_EQ(recorder_->events.back().rfind("move ", 0), 0u);
}

TEST_F(ClipperTest, TheBandPinnedAtTheStartKeepsItsWidthAndFollowsOnlyOnceTheFingerIsBack) {
  clipper_->setLeftValue(10);
  clipper_->setRightValue(40);
  clipper_->layoutIfNeeded();
  recorder_->events.clear();
  auto pan = clipper_->middlePan();
  CGPoint start{10, 14};
  pan->beginTouch(start);
  // −5 % moves the band freely: the left end goes from 10 to 5 and the right end from 40 to 35.
  pan->moveTouch({start.x - 5 * 3, 14}, 0.1);  // -5 %: moves freely
  EXPECT_NEAR(clipper_->leftValue(), 5, 1e-9);
  // At −15 % the left end would reach −5; it is pinned at 0, and the right end becomes 30, so the
  // width of 30 is kept.
  pan->moveTouch({start.x - 15 * 3, 14}, 0.1);  // -10 % more: pinned
  EXPECT_DOUBLE_EQ(clipper_->leftValue(), 0);
  EXPECT_NEAR(clipper_->rightValue(), 30, 1e-9) << "the width is kept";
  // −8 % is still left of −5 %, the last free position, so the band stays pinned.
  pan->moveTouch({start.x - 8 * 3, 14}, 0.1);  // still left of the last free move
  EXPECT_DOUBLE_EQ(clipper_->leftValue(), 0);
  // Only the first, free move is reported; the pinned moves at −15 % and −8 % report nothing.
  size_t moves = 0;
  for (const auto& e : recorder_->events) moves += e.rfind("move ", 0) == 0;
  EXPECT_EQ(moves, 1u) << "no change is reported while pinned";
  // −2 % is 3 % right of −5 %, so the band follows from its pinned 0 by those 3 %.
  pan->moveTouch({start.x - 2 * 3, 14}, 0.1);  // 3 % right of the last free move
  EXPECT_NEAR(clipper_->leftValue(), 3, 1e-9);
  pan->endTouch();
}

TEST_F(ClipperTest, SkipStepsKeepTheGapAndStopAtTheEnds) {
  clipper_->setLeftValue(30);
  clipper_->setRightValue(38);
  clipper_->setValue(37);
  // From 38 a 10-second step would reach 28, but the right end stops at 35, five above the left
  // end at 30; the position at 37 is pulled down to 35 with it.
  clipper_->rightMinusSec(10);
  EXPECT_NEAR(clipper_->rightValue(), 35, 1e-9);
  EXPECT_NEAR(clipper_->value(), 35, 1e-9) << "the position follows the right end";

  clipper_->setLength(100);
  clipper_->setLeftValue(5);
  clipper_->setRightValue(95);
  clipper_->setValue(50);
  // Both steps would pass the ends (5 − 10 and 95 + 10), so they stop at 0 and 100; the position
  // at 50 is untouched.
  clipper_->leftMinusSec(10);
  clipper_->rightPlusSec(10);
  EXPECT_DOUBLE_EQ(clipper_->leftValue(), 0);
  EXPECT_DOUBLE_EQ(clipper_->rightValue(), 100);
  EXPECT_DOUBLE_EQ(clipper_->value(), 50);
  // 0 + 97 would pass 95, which is five below the right end at 100, so the left end stops at 95
  // and pushes the position along to 95.
  clipper_->leftPlusSec(97);
  EXPECT_NEAR(clipper_->leftValue(), 95, 1e-9);
  EXPECT_NEAR(clipper_->value(), 95, 1e-9);
}

TEST_F(ClipperTest, BubbleLabelAndArrowPlacement) {
  struct Case {
    double width, height, labelY, arrowX;
  } cases[] = {{60, 32, 0, 25}, {60, 44, 6, 25}, {126, 32, 0, 59}};
  for (const auto& c : cases) {
    auto bubble = ClipperBubble::create(CGRectMake(0, -32, c.width, c.height));
    bubble->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(bubble->timeLabel()->frame().origin.y, c.labelY);
    EXPECT_DOUBLE_EQ(bubble->timeLabel()->frame().size.width, c.width - 10);
    EXPECT_DOUBLE_EQ(ClipperBubble::arrowBoxX(c.width), c.arrowX);
  }
  // Each bubble's arrow tip (arrow box x + 5.5) points at its thumb.
  clipper_->setLeftValue(20);
  clipper_->setRightValue(80);
  clipper_->layoutIfNeeded();
  // A drag 1 % right and back leaves the left end at 20, but it runs the drag path that places the
  // bubble next to the thumb.
  drag(clipper_->leftPan(), {1});
  clipper_->layoutIfNeeded();
  drag(clipper_->leftPan(), {-1});
  CGRect thumb = clipper_->leftThumbView()->frame();
  // The arrow tip lies 5.5 points into the arrow box; it must fall within 1 point of the thumb's
  // right edge.
  double tip = clipper_->leftPopover()->frame().origin.x + ClipperBubble::arrowBoxX(60) + 5.5;
  EXPECT_NEAR(tip, CGRectGetMaxX(thumb), 1.0);
}

TEST_F(ClipperTest, ThemeColoursTheParts) {
  // Each part takes its colour from a different role of the new theme: tint, bar background or
  // disabled tint.
  switchTheme("Blue");
  const auto& theme = UIAppearance::shared();
  EXPECT_EQ(clipper_->currentThumbView()->tintColor(), theme.tintColor());
  EXPECT_EQ(clipper_->leftThumbView()->tintColor(), theme.barBackgroundColor());
  EXPECT_EQ(clipper_->outerView()->tintColor(), theme.disabledTintColor());
}

}  // namespace

namespace {

// A right-to-left interface mirrors the control, keeps the bubbles readable and names the right end
// first in the range text; the volume row's end images are mirrored too.
class RightToLeftTest : public ControlTest {
 protected:
  void SetUp() override {
    saved_ = NSLocale::currentLocale().localeIdentifier();
    // The locale is switched before the fixture's SetUp, so everything the fixture builds already
    // sees a right-to-left direction.
    NSLocale::setCurrentForTesting("ar_EG");
    ControlTest::SetUp();
  }
  void TearDown() override {
    // The locale is restored only after the fixture has torn down, so that teardown also runs in
    // the right-to-left locale.
    ControlTest::TearDown();
    NSLocale::setCurrentForTesting(saved_);
  }
  std::string saved_;
};

TEST_F(RightToLeftTest, TheRangeControlIsMirroredWithReadableBubbles) {
  ASSERT_TRUE(UIAppearance::shared().isDirectionRightToLeft());
  auto clipper = RangeClipper::create();
  place(clipper, CGRectMake(20, 300, 322, 44));
  clipper->setLength(100);
  // An a of −1 in the transform flips the control horizontally.
  EXPECT_DOUBLE_EQ(clipper->transform().a, -1);
  EXPECT_DOUBLE_EQ(clipper->longPopover()->transform().a, -1) << "mirrored twice: reads normally";
  clipper->setLeftValue(10);
  clipper->setRightValue(40);
  clipper->layoutIfNeeded();
  auto pan = clipper->middlePan();
  pan->beginTouch({10, 14});
  // Moves the band 1 % to produce a range text in the long bubble.
  pan->moveTouch({13, 14}, 0.1);
  pan->endTouch();
  EXPECT_EQ(clipper->longPopover()->timeLabel()->text(),
            Helper::shared().displayTime(clipper->rightValue()) + " - " + Helper::shared().displayTime(clipper->leftValue()));
}

}  // namespace
