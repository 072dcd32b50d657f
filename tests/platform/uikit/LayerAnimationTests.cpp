// Layer and view animations on the main loop's virtual clock: values in between, ends,
// completions, and the layer tree they run on.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewAnimationState.h"

namespace {

// Reads opacity from the presentation layer, which the animations drive, rather than from the
// model. std::get throws std::bad_variant_access if the value holds another type.
double opacityNow(const CALayer& layer) { return std::get<double>(*layer.presentationLayer()->valueForKeyPath("opacity")); }

TEST(LayerAnimation, BasicAnimationMovesThePresentationAndLeavesTheModel) {
  auto layer = CALayer::layer();
  layer->setOpacity(0.2f);
  auto fade = CABasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(1.0);
  fade->setToValue(0.0);
  fade->setDuration(2);
  bool finished = false;
  int calls = 0;
  fade->setCompletion([&](bool f) { finished = f, ++calls; });
  layer->addAnimation(fade, "fade");
  auto& loop = RunLoop::main();
  // The advances add up on the virtual clock. At 0, 0.5 and 1.5 s a 2 s fade from 1 to 0 shows 1 -
  // t/2, that is 1.0, 0.75 and 0.25.
  struct Step { double advance, expected; } steps[] = {{0, 1.0}, {0.5, 0.75}, {1.0, 0.25}};
  for (auto s : steps) {
    loop.advance(s.advance);
    EXPECT_NEAR(opacityNow(*layer), s.expected, 1e-6) << "after " << s.advance;
  }
  EXPECT_FLOAT_EQ(layer->opacity(), 0.2f) << "the model keeps its value";
  EXPECT_EQ(CALayer::runningAnimationCount(), 1u);
  // This brings the clock to 2.1 s, past the 2 s duration, so the animation ends, reports finished
  // once and is taken off the layer.
  loop.advance(0.6);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(finished);
  EXPECT_EQ(layer->animationForKey("fade"), nullptr) << "removed on completion";
  EXPECT_NEAR(opacityNow(*layer), 0.2, 1e-6) << "back to the model";
  EXPECT_EQ(CALayer::runningAnimationCount(), 0u);
}

TEST(LayerAnimation, ReplacedOrRemovedAnimationsReportThatTheyDidNotFinish) {
  auto layer = CAShapeLayer::layer();
  std::vector<bool> ends;
  auto make = [&] {
    auto a = CABasicAnimation::animationWithKeyPath("strokeEnd");
    a->setFromValue(0.0);
    a->setDuration(1);
    a->setCompletion([&](bool f) { ends.push_back(f); });
    return a;
  };
  layer->addAnimation(make(), "draw");
  layer->addAnimation(make(), "draw");  // replaces the first
  RunLoop::main().runUntilIdle();
  // Replacing under the same key ends the first animation with false. Running the loop until idle
  // delivers that result, while the second animation, not yet ended, reports nothing.
  ASSERT_EQ(ends, std::vector<bool>{false});
  layer->removeAnimationForKey("draw");
  // Removal reports false at once, before the loop runs again.
  EXPECT_EQ(ends, (std::vector<bool>{false, false}));
  RunLoop::main().advance(2);
  EXPECT_EQ(ends.size(), 2u) << "a removed animation's timer does not report again";
}

TEST(LayerAnimation, KeyframesInterpolateBetweenTheirKeyTimes) {
  auto layer = CAShapeLayer::layer();
  auto colors = CAKeyframeAnimation::animationWithKeyPath("fillColor");
  colors->setValues({UIColor(1, 0, 0, 1), UIColor(0, 1, 0, 1), UIColor(0, 0, 1, 1)});
  // Key times are fractions of the 4 s duration, so the colours sit at 0, 1 and 4 s. At 0.5 s the
  // colour has gone half way from red to green.
  colors->setKeyTimes({0, 0.25, 1});
  colors->setDuration(4);
  colors->setFillMode(kCAFillModeForwards);
  colors->setRemovedOnCompletion(false);
  layer->addAnimation(colors, "colour");
  auto fill = [&] { return std::get<UIColor>(*layer->presentationLayer()->valueForKeyPath("fillColor")); };
  RunLoop::main().advance(0.5);  // half way to the second key
  EXPECT_NEAR(fill().red(), 0.5, 1e-6);
  EXPECT_NEAR(fill().green(), 0.5, 1e-6);
  RunLoop::main().advance(2.5);  // 3 s: two thirds from green to blue
  // Green to blue spans 1 s to 4 s, so at 3 s the blend is (3 - 1) / 3 = 2/3 blue and 1/3 green.
  EXPECT_NEAR(fill().green(), 1.0 / 3, 1e-6);
  EXPECT_NEAR(fill().blue(), 2.0 / 3, 1e-6);
  // At 8 s the 4 s animation is over. The forwards fill mode, with removedOnCompletion off, keeps
  // its last value on the presentation layer.
  RunLoop::main().advance(5);
  EXPECT_NEAR(fill().blue(), 1, 1e-6) << "filled forwards: the last value stays";
  layer->removeAllAnimations();
}

TEST(LayerAnimation, AnAnimationKeptForItsFillStopsRunningWhenItEnds) {
  // The window redraws while any animation runs: one that ended and stays for its fill mode shows
  // its last value and must not keep it redrawing, nor take another layer's running one off.
  auto& loop = RunLoop::main();
  // Builds a 1 s red-to-blue animation that stays on the layer after it ends. Each completion
  // appends to the caller's vector, which is captured by reference.
  auto kept = [](std::vector<bool>& ends) {
    auto colors = CAKeyframeAnimation::animationWithKeyPath("fillColor");
    colors->setValues({UIColor(1, 0, 0, 1), UIColor(0, 0, 1, 1)});
    colors->setDuration(1);
    colors->setFillMode(kCAFillModeForwards);
    colors->setRemovedOnCompletion(false);
    colors->setCompletion([&ends](bool finished) { ends.push_back(finished); });
    return colors;
  };
  auto layer = CAShapeLayer::layer(), other = CAShapeLayer::layer();
  auto fade = CABasicAnimation::animationWithKeyPath("opacity");
  fade->setDuration(10);
  other->addAnimation(fade, "fade");
  std::vector<bool> ends;
  layer->addAnimation(kept(ends), "colour");
  // runningAnimationCount counts across all layers: here the 10 s fade on other plus the colour
  // animation.
  EXPECT_EQ(CALayer::runningAnimationCount(), 2u);
  loop.advance(1.5);
  EXPECT_EQ(ends, std::vector<bool>{true});
  EXPECT_EQ(CALayer::runningAnimationCount(), 1u) << "only the fade still runs";
  ASSERT_NE(layer->animationForKey("colour"), nullptr) << "kept";
  EXPECT_NEAR(std::get<UIColor>(*layer->presentationLayer()->valueForKeyPath("fillColor")).blue(), 1, 1e-6);
  // Taken off, replaced or let go with its layer, the ended one changes nothing more.
  layer->removeAnimationForKey("colour");
  EXPECT_EQ(CALayer::runningAnimationCount(), 1u);
  // Traces the four completions. The first ended at 1.5 s, and this re-added one ends after the
  // next 1.5 s advance. The one added next replaces an already ended animation, which adds no
  // false, and it ends after the following advance. The one on gone ends before its layer is
  // released. The 10 s fade still runs after the 6 s advanced in total.
  layer->addAnimation(kept(ends), "colour");
  loop.advance(1.5);
  layer->addAnimation(kept(ends), "colour");
  EXPECT_EQ(CALayer::runningAnimationCount(), 2u);
  loop.advance(1.5);
  {
    auto gone = CAShapeLayer::layer();
    gone->addAnimation(kept(ends), "colour");
    loop.advance(1.5);
  }
  EXPECT_EQ(CALayer::runningAnimationCount(), 1u);
  loop.runUntilIdle();
  EXPECT_EQ(ends, (std::vector<bool>{true, true, true, true})) << "one completion each, when it ended";
  // The fade has no completion block, and taking it off brings the count back to zero.
  other->removeAllAnimations();
  EXPECT_EQ(CALayer::runningAnimationCount(), 0u);
  layer->removeAllAnimations();
}

TEST(LayerAnimation, TimingFunctionsShapeProgress) {
  // Each curve starts at 0 and ends at 1, and ease-in-out is expected to be half way at half time,
  // within 1e-4.
  struct Case { std::string name; double t, expected; } cases[] = {
      {kCAMediaTimingFunctionLinear, 0.3, 0.3},
      {kCAMediaTimingFunctionEaseInEaseOut, 0.5, 0.5},
      {kCAMediaTimingFunctionEaseIn, 0.0, 0.0},
      {kCAMediaTimingFunctionEaseOut, 1.0, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(CAMediaTimingFunction::functionWithName(c.name)->progress(c.t), c.expected, 1e-4) << c.name;
  auto easeIn = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
  auto easeOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
  EXPECT_LT(easeIn->progress(0.3), 0.3) << "starts slow";
  EXPECT_GT(easeOut->progress(0.3), 0.3) << "starts fast";
}

// The completion set between begin and commit belongs to that transaction and runs only after both
// of its animations end. Nothing runs at 2 s, when only the 1 s animation is done; it runs once by
// 3.5 s, after the 3 s one.
TEST(LayerAnimation, TransactionCompletionWaitsForItsLastAnimation) {
  auto a = CALayer::layer(), b = CALayer::layer();
  int done = 0;
  CATransaction::begin();
  CATransaction::setCompletionBlock([&] { ++done; });
  auto shortOne = CABasicAnimation::animationWithKeyPath("opacity");
  shortOne->setDuration(1);
  auto longOne = CABasicAnimation::animationWithKeyPath("opacity");
  longOne->setDuration(3);
  a->addAnimation(shortOne, "x");
  b->addAnimation(longOne, "x");
  CATransaction::commit();
  RunLoop::main().advance(2);
  EXPECT_EQ(done, 0);
  RunLoop::main().advance(1.5);
  EXPECT_EQ(done, 1);
  // Without animations the completion runs from the main queue after the commit.
  CATransaction::begin();
  CATransaction::setCompletionBlock([&] { ++done; });
  CATransaction::commit();
  // The completion is not run inside commit itself.
  EXPECT_EQ(done, 1);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(done, 2);
}

TEST(LayerTree, SublayersMoveBetweenParentsAndFollowTheirFrame) {
  auto parent = CALayer::layer(), other = CALayer::layer();
  auto child = CATextLayer::layer();
  parent->addSublayer(child);
  // Adding the child to a second parent takes it out of the first.
  other->addSublayer(child);
  EXPECT_TRUE(parent->sublayers().empty());
  ASSERT_EQ(other->sublayers().size(), 1u);
  EXPECT_EQ(child->superlayer(), other.get());
  // With anchor (0, 0) the position is the frame's origin. Moving the anchor to (0.5, 1) keeps the
  // position at (10, 20) and shifts the frame to 10 - 0.5 × 30 = -5 and 20 - 1 × 40 = -20.
  child->setAnchorPoint({0, 0});
  child->setFrame(CGRectMake(10, 20, 30, 40));
  EXPECT_EQ(child->position(), (CGPoint{10, 20}));
  child->setAnchorPoint({0.5, 1});
  EXPECT_EQ(child->frame(), CGRectMake(-5, -20, 30, 40)) << "the anchor point stays on the position";
  child->removeFromSuperlayer();
  EXPECT_TRUE(other->sublayers().empty());
  EXPECT_EQ(child->superlayer(), nullptr);
}

TEST(ViewAnimation, ModelChangesAtOnceWhileTheDrawnValueMovesOverTheDuration) {
  // The view starts centred at (50, 50), so the animated centre goes toward (150, 50).
  auto view = UIView::create(CGRectMake(0, 0, 100, 100));
  bool completed = false;
  UIView::animateWithDuration(1, [&] {
    view->setAlpha(0);
    view->setCenter({150, 50});
  }, [&](bool) { completed = true; });
  EXPECT_EQ(view->alpha(), 0) << "the model is final at once";
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(completed) << "completions keep running from the main queue";
  // Before the clock advances, the presentation still shows the starting alpha of 1, although the
  // model already holds 0.
  auto p = UIViewAnimationState::presentation(*view);
  ASSERT_TRUE(p && p->alpha && p->center);
  EXPECT_NEAR(*p->alpha, 1, 1e-6);
  RunLoop::main().advance(0.5);
  p = UIViewAnimationState::presentation(*view);
  ASSERT_TRUE(p && p->alpha && p->center);
  EXPECT_NEAR(*p->alpha, 0.5, 1e-3) << "ease-in-out is half way at half time";
  // This is half way from x 50 to x 150.
  EXPECT_NEAR(p->center->x, 100, 1e-3);
  EXPECT_GT(UIViewAnimationState::runningCount(), 0u);
  // That makes 1.1 s in total, past the 1 s duration, so the presentation state and the running
  // count are cleared.
  RunLoop::main().advance(0.6);
  EXPECT_FALSE(UIViewAnimationState::presentation(*view));
  EXPECT_EQ(UIViewAnimationState::runningCount(), 0u);
  // Changes without animation, or a zero duration, are not drawn as moving.
  UIView::performWithoutAnimation([&] { UIView::animateWithDuration(1, [&] { view->setAlpha(1); }); });
  UIView::animateWithDuration(0, [&] { view->setAlpha(0.3); });
  EXPECT_FALSE(UIViewAnimationState::presentation(*view));
}

}  // namespace
