/*
 * Tests the scrubber bubble inside a bare window with a root screen. The tests cover the arrow
 * outline and the anchor derived from a frame and an arrow offset, and the popup size measured
 * from text and font. They also cover show and hide animations on the test clock, changes made
 * inside animateBlock, colours interpolated along the slider offset, and recolouring when the
 * theme switches. A delegate probe supplies a fixed offset and counts colour reports.
 */
#include <cmath>
#include <memory>

#include "library/UIAppearance.h"
#include "platform/foundation/RunLoop.h"
#include "screens/ScrubberBubble.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

using BubbleTest = ControlTest;

struct OffsetProbe : ScrubberBubbleDelegate {
  double offset = 0;
  int updates = 0;
  double currentValueOffset() const override { return offset; }
  void colorDidUpdate(const UIColor&) override { ++updates; }
};

// Keeps only move and line points and drops other element kinds, so the arrow triangle's three
// corners are the last three entries.
std::vector<CGPoint> points(const CGPathRef& path) {
  std::vector<CGPoint> out;
  for (const auto& e : path->elements())
    if (e.op == CGPath::Op::Move || e.op == CGPath::Op::Line) out.push_back({e.v[0], e.v[1]});
  return out;
}

TEST_F(BubbleTest, ArrowPushedToTheEdgeKeepsItsTipOnTheThumbAndItsBaseInsideTheBody) {
  auto bubble = ScrubberBubble::create();
  bubble->setFrameArrowOffsetText(CGRectMake(100, 0, 60, 40), -20, "1:00");
  auto layer = bubble->pathLayer();
  // Anchor x is 0.5 + offset / width: an offset of -20 on a width of 60 gives 0.5 - 1/3, about
  // 0.1667.
  EXPECT_DOUBLE_EQ(layer->anchorPoint().x, 0.5 - 20.0 / 60.0);
  EXPECT_DOUBLE_EQ(layer->anchorPoint().y, 1);
  // 100 + 0.1667 × 60 = 110, the frame's left edge plus the arrow's place within it.
  EXPECT_DOUBLE_EQ(layer->position().x, 100 + (0.5 - 20.0 / 60.0) * 60) << "the tip sits where the arrow points";
  EXPECT_DOUBLE_EQ(layer->position().y, 0) << "the tip rests on the slider's top edge";
  auto triangle = points(layer->path());
  ASSERT_GE(triangle.size(), 3u);
  auto n = triangle.size();
  // The tip is at x 10 (0.1667 × 60) on the bottom edge y 40. The base spans 13.5 either side of
  // it, from -3.5 to 23.5 at y 13.5, and the left corner is clamped to 0.
  EXPECT_NEAR(triangle[n - 3].x, 23.5, 1e-9);
  EXPECT_NEAR(triangle[n - 3].y, 13.5, 1e-9);
  EXPECT_NEAR(triangle[n - 2].x, 10, 1e-9);
  EXPECT_NEAR(triangle[n - 2].y, 40, 1e-9);
  EXPECT_NEAR(triangle[n - 1].x, 0, 1e-9) << "clamped from -3.5";
  EXPECT_NEAR(triangle[n - 1].y, 13.5, 1e-9);
  EXPECT_EQ(bubble->text(), "1:00");

  // Kept to compare against the outline after a move with the same size and offset.
  auto path = layer->path();
  bubble->setFrameArrowOffsetText(CGRectMake(140, 5, 60, 40), -20, "1:01");
  EXPECT_EQ(layer->path(), path) << "same size and offset keep the outline";
  EXPECT_DOUBLE_EQ(layer->position().x, 140 + (0.5 - 20.0 / 60.0) * 60);
  EXPECT_EQ(bubble->textLayer()->string(), "1:01");
  bubble->setFrameArrowOffsetText(CGRectMake(140, 5, 60, 40), 0, "1:01");
  EXPECT_NE(layer->path(), path) << "a new offset rebuilds it";
  // An empty rect yields no path at all.
  EXPECT_EQ(bubble->pathForRectWithArrowOffset(CGRectZero, 0), nullptr);
}

TEST_F(BubbleTest, SizeIsThePaddedTextPlusTheArrowInTheLastFont) {
  // The test measurer advances 0.5 × the point size per character, lines 1.2 × the point size.
  struct Case {
    // Width is ceil(characters × 0.5 × points × 1.15): five characters at 16 pt give 40 → 46, and
    // "×1.25" counts as five like "00:30". Height is ceil(19.2 × 1.1 + 13) = 35.
    double points;
    const char* text;
    double width, height;
  } cases[] = {
      {16, "00:30", std::ceil(40 * 1.15), std::ceil(19.2 * 1.1 + 13)},
      {16, "×1.25", std::ceil(40 * 1.15), std::ceil(19.2 * 1.1 + 13)},
      {14, "100.00", std::ceil(42 * 1.15), std::ceil(16.8 * 1.1 + 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto bubble = ScrubberBubble::create();
    bubble->setFont(UIFont::fontWithName("HelveticaNeue", c.points));
    CGSize s = bubble->popUpSizeForString(c.text);
    EXPECT_DOUBLE_EQ(s.width, c.width);
    EXPECT_DOUBLE_EQ(s.height, c.height);
  }
}

TEST_F(BubbleTest, ShowGrowsFromWhereAHideLeftItAndAHideAlwaysCompletesOnce) {
  auto bubble = ScrubberBubble::create();
  auto layer = bubble->pathLayer();
  // Starting from opacity 0 makes this a fresh show, which grows from half size.
  layer->setOpacity(0);
  bubble->showAnimated(true);
  auto grow = std::dynamic_pointer_cast<CABasicAnimation>(layer->animationForKey("transform"));
  ASSERT_TRUE(grow);
  EXPECT_EQ(std::get<CGAffineTransform>(*grow->fromValue()).a, 0.5) << "a fresh show starts at half size";
  UITestDriver::advance(0.5);
  EXPECT_FLOAT_EQ(layer->opacity(), 1);

  int hides = 0;
  bubble->hideAnimated(true, [&] { ++hides; });
  // 0.2 s into the hide, the presentation layer holds the scale mid-shrink that the next show must
  // start from.
  UITestDriver::advance(0.2);
  double shrinking = std::get<CGAffineTransform>(*layer->presentationLayer()->valueForKeyPath("transform")).a;
  bubble->showAnimated(true);
  grow = std::dynamic_pointer_cast<CABasicAnimation>(layer->animationForKey("transform"));
  EXPECT_DOUBLE_EQ(std::get<CGAffineTransform>(*grow->fromValue()).a, shrinking) << "grows from the current scale";
  // The interrupted hide's completion still runs, exactly once, after the clock passes.
  UITestDriver::advance(1);
  EXPECT_EQ(hides, 1);

  hides = 0;
  // A non-animated hide sets opacity at once but defers its completion until the run loop is
  // pumped.
  bubble->hideAnimated(false, [&] { ++hides; });
  EXPECT_FLOAT_EQ(layer->opacity(), 0);
  EXPECT_EQ(hides, 0) << "the completion waits for the transaction";
  UITestDriver::pump();
  EXPECT_EQ(hides, 1);
  EXPECT_TRUE(CGAffineTransformIsIdentity(layer->affineTransform()));
}

TEST_F(BubbleTest, ChangesAnimateOnlyInsideAnimateBlock) {
  auto bubble = ScrubberBubble::create();
  bubble->setFrameArrowOffsetText(CGRectMake(0, 0, 60, 40), 0, "a");
  EXPECT_FALSE(bubble->pathLayer()->animationForKey("position"));
  double duration = 0;
  // The block receives the duration and runs with shouldAnimate set, so only changes made inside
  // it get animations.
  bubble->animateBlock([&](double d) {
    duration = d;
    EXPECT_TRUE(bubble->shouldAnimate());
    bubble->setFrameArrowOffsetText(CGRectMake(100, 0, 60, 40), 0, "b");
  });
  EXPECT_FALSE(bubble->shouldAnimate());
  EXPECT_DOUBLE_EQ(duration, 0.5);
  auto move = std::dynamic_pointer_cast<CABasicAnimation>(bubble->pathLayer()->animationForKey("position"));
  ASSERT_TRUE(move);
  // 30 is the old frame's centre: width 60 at offset 0 puts the anchor at 0.5.
  EXPECT_DOUBLE_EQ(std::get<CGPoint>(*move->fromValue()).x, 30);
  UITestDriver::advance(0.1);
  // Called 0.1 s into the 0.5 s glide, the block is handed the 0.1 already elapsed.
  bubble->animateBlock([&](double d) { duration = d; });
  EXPECT_NEAR(duration, 0.1, 1e-9) << "a glide already under way is shortened to what has passed";
}

TEST_F(BubbleTest, AnimatedColoursFollowTheOffsetUntilOneColourIsSet) {
  auto bubble = ScrubberBubble::create();
  auto probe = std::make_shared<OffsetProbe>();
  // Offset 0.5 halfway between opaque red and half-transparent blue gives a red of 0.5.
  probe->offset = 0.5;
  bubble->setDelegate(probe);
  bubble->setAnimatedColors({UIColor(1, 0, 0, 1), UIColor(0, 0, 1, 0.5)}, {});
  UITestDriver::pump();
  EXPECT_EQ(probe->updates, 1) << "the start reports the colour at the slider's offset";
  ASSERT_TRUE(bubble->color());
  EXPECT_NEAR(bubble->color()->red(), 0.5, 1e-9);
  std::optional<UIColor> returned;
  // Offset 1 yields the end colour, blue, with its alpha forced to 1.
  bubble->setAnimationOffset(1, [&](const UIColor& c) { returned = c; });
  ASSERT_TRUE(returned);
  EXPECT_NEAR(returned->blue(), 1, 1e-9);
  EXPECT_DOUBLE_EQ(returned->alpha(), 1) << "handed back opaque";
  UITestDriver::advance(5);
  bubble->setAnimationOffset(0, [&](const UIColor& c) { returned = c; });
  EXPECT_NEAR(returned->red(), 1, 1e-9) << "the colours stand still on the clock";

  // Once a single colour is set, setAnimationOffset no longer calls back and the colour stays put.
  bubble->setColor(UIColor(0, 1, 0, 1));
  bool called = false;
  bubble->setAnimationOffset(0.3, [&](const UIColor&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(*bubble->color(), UIColor(0, 1, 0, 1));
}

TEST_F(BubbleTest, ThemeChangeRecolours) {
  auto bubble = ScrubberBubble::create();
  // Writes the Theme default and posts SettingsThemeDidChange, the notification the bubble
  // recolours on.
  switchTheme("Black");
  EXPECT_EQ(*bubble->color(), UIAppearance::shared().tintColor());
  switchTheme("Blue");
  EXPECT_EQ(*bubble->color(), UIAppearance::shared().tintColor());
}

}  // namespace
