/*
 * Draws the pop-up bubble over a scrubber: one shape layer holds the outline (a rounded body with
 * an arrow pointing down, left or right), a text layer inside it shows the string, and a second
 * shape layer with no fill carries a key-frame fill-colour animation that serves as a colour
 * table. setFrameArrowOffsetText rebuilds the path, anchors the layer at the arrow tip and sets
 * position and bounds, which animate only inside animateBlock. The fill follows the theme tint
 * until setAnimatedColors installs colours; then setAnimationOffset picks the colour at an offset
 * and reports it opaque. setUp needs the bubble owned by a shared_ptr, as create provides.
 */
#include "screens/ScrubberBubble.h"

#include <algorithm>
#include <cmath>

#include "library/UIAppearance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIScreen.h"
#include "screens/LayerAnimation.h"
#include "shell/ThemeObserver.h"

std::shared_ptr<ScrubberBubble> ScrubberBubble::create(CGRect frame) {
  auto bubble = std::make_shared<ScrubberBubble>(frame);
  bubble->setUp();
  return bubble;
}

void ScrubberBubble::setUp() {
  // The bubble only shows; touches pass through to the views beneath it.
  setUserInteractionEnabled(false);
  setOpaque(false);
  pathLayer_ = CAShapeLayer::layer();
  pathLayer_->setAnchorPoint({0.5, 1});
  layer().addSublayer(pathLayer_);
  textLayer_ = CATextLayer::layer();
  textLayer_->setAlignmentMode(kCAAlignmentCenter);
  textLayer_->setAnchorPoint({0, 0});
  textLayer_->setContentsScale(UIScreen::mainScreen().scale());
  colorAnimLayer_ = CAShapeLayer::layer();
  // With no fill this layer draws nothing; only its fillColor animation is read, as a lookup
  // table.
  colorAnimLayer_->setFillColor(std::nullopt);
  pathLayer_->addSublayer(colorAnimLayer_);
  pathLayer_->addSublayer(textLayer_);
  // The returned observer is kept in themeObserver_; the call that follows sets the first fill to
  // the tint.
  themeObserver_ = observeThemeChanges(std::static_pointer_cast<ScrubberBubble>(shared_from_this()),
                                       &ScrubberBubble::themeDidChange);
  themeDidChange();
}

// setColor also removes the colour animation, so a theme change ends any animated colours and
// setAnimationOffset then does nothing.
void ScrubberBubble::themeDidChange() { setColor(UIAppearance::shared().tintColor()); }

void ScrubberBubble::setColor(const UIColor& color) {
  pathLayer_->setFillColor(color);
  colorAnimLayer_->removeAnimationForKey("fillColor");
}

std::optional<UIColor> ScrubberBubble::color() const {
  // Read from the presentation layer, so during an animation this is the colour on screen, not the
  // target colour.
  auto shown = std::static_pointer_cast<CAShapeLayer>(pathLayer_->presentationLayer());
  return shown->fillColor();
}

std::optional<UIColor> ScrubberBubble::opaqueColor() const {
  // The colour looked up from the colour animation comes first, then the fill that was set; either
  // way it is returned at alpha 1.
  std::optional<UIColor> c = animatedColor();
  if (!c) c = pathLayer_->fillColor();
  if (!c) return std::nullopt;
  return c->colorWithAlphaComponent(1);
}

void ScrubberBubble::setTextColor(const UIColor& color) { textLayer_->setForegroundColor(color); }

void ScrubberBubble::setFont(const UIFont& font) {
  font_ = font;
  textLayer_->setFont(font);
  textLayer_->setFontSize(font.pointSize());
}

void ScrubberBubble::setText(const std::string& text) {
  text_ = text;
  textLayer_->setString(text);
}

CGSize ScrubberBubble::measure(const std::string& text) const {
  // Text without a font is measured as the platform measures plain strings: 12-point system font.
  return TextMeasurer::current().sizeOfText(text, font_ ? *font_ : UIFont::systemFontOfSize(12));
}

CGSize ScrubberBubble::popUpSizeForString(const std::string& text) {
  text_ = text;
  CGSize s = measure(text);
  // Padding scales the text size and the arrow length is added on the arrow's axis: with both
  // factors 1.5 and arrowLength_ 8, text 40 by 14 gives 60 by 29 for a downward arrow. text_ is
  // stored, but the text layer is not changed.
  float w = static_cast<float>(s.width * widthPaddingFactor_);
  float h = static_cast<float>(s.height * heightPaddingFactor_);
  if (arrow_ == Arrow::Down)
    h += static_cast<float>(arrowLength_);
  else
    w += static_cast<float>(arrowLength_);
  return {std::ceil(w), std::ceil(h)};
}

CGPathRef ScrubberBubble::pathForRectWithArrowOffset(CGRect rect, double offset) const {
  // An empty rectangle gives a null path, which clears the outline.
  if (CGRectIsEmpty(rect)) return nullptr;
  double W = rect.size.width, H = rect.size.height;
  auto path = CGPathCreateMutable();
  if (arrow_ != Arrow::Down) {
    // The body beside a triangle whose tip is at the middle of the arrow's end, its base inside
    // the body, as the downward arrow's is.
    const bool left = arrow_ == Arrow::Left;
    const double bodyX = left ? arrowLength_ : 0, bodyW = std::max(0.0, W - arrowLength_);
    CGPathAddRoundedRect(path, nullptr, CGRectMake(bodyX, 0, bodyW, H), cornerRadius_, cornerRadius_);
    // The triangle's half-height is half the bubble height, its base that far inside the body.
    // Right arrow, W 60, H 20, arrowLength_ 8, offset 0: tipY 10, baseX 42, points (42,0),
    // (60,10), (42,20), each clamped to the rectangle.
    const double tipY = H / 2 + offset, half = H / 2, baseX = left ? bodyX + half : W - arrowLength_ - half;
    // Wound clockwise on screen, as the body is, so the overlap stays filled.
    const double first = left ? std::min(tipY + half, H) : std::max(tipY - half, 0.0);
    const double last = left ? std::max(tipY - half, 0.0) : std::min(tipY + half, H);
    CGPathMoveToPoint(path, nullptr, baseX, first);
    CGPathAddLineToPoint(path, nullptr, left ? 0 : W, tipY);
    CGPathAddLineToPoint(path, nullptr, baseX, last);
    CGPathCloseSubpath(path);
    return path;
  }
  double body = H - arrowLength_;
  CGPathAddRoundedRect(path, nullptr, CGRectMake(0, 0, W, body), cornerRadius_, cornerRadius_);
  double tipX = W / 2 + offset;
  // tan(π/4) is 1, so the half-width equals half the body height. H 30, arrowLength_ 8, W 60,
  // offset 0: body 22, points (41,11), (30,30), (19,11).
  double half = body / 2 * std::tan(M_PI / 4);
  double m = body / 2;
  // Wound like the rounded body (clockwise on screen), so the overlap fills under the non-zero rule.
  CGPathMoveToPoint(path, nullptr, std::min(tipX + half, W), m);
  CGPathAddLineToPoint(path, nullptr, tipX, H);
  CGPathAddLineToPoint(path, nullptr, std::max(tipX - half, 0.0), m);
  CGPathCloseSubpath(path);
  return path;
}

void ScrubberBubble::setArrow(Arrow arrow) {
  if (arrow == arrow_) return;
  arrow_ = arrow;
  // The text is laid out again because a sideways arrow narrows the body the text sits in.
  pathLayer_->setPath(pathForRectWithArrowOffset(pathLayer_->bounds(), arrowCenterOffset_));
  layoutTextLayer();
}

void ScrubberBubble::setCornerRadius(double r) {
  if (r == cornerRadius_) return;
  cornerRadius_ = r;
  pathLayer_->setPath(pathForRectWithArrowOffset(pathLayer_->bounds(), arrowCenterOffset_));
}

void ScrubberBubble::setLayerValue(const std::string& key, const CAValue& value) {
  // The animation is built before the value changes, so its from-value is what was on screen
  // before; outside animateBlock it is null and the change is not animated.
  auto action = actionForLayer(*pathLayer_, key);
  pathLayer_->setValueForKeyPath(key, value);
  if (action) pathLayer_->addAnimation(action, key);
}

std::shared_ptr<CAAnimation> ScrubberBubble::actionForLayer(const CALayer& layer, const std::string& key) const {
  if (!shouldAnimate_) return nullptr;
  auto animation = CABasicAnimation::animationWithKeyPath(key);
  animation->setBeginTime(RunLoop::main().now());
  animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
  animation->setFromValue(layer.presentationLayer()->valueForKeyPath(key));
  animation->setDuration(animDuration_);
  return animation;
}

void ScrubberBubble::setFrameArrowOffsetText(CGRect rect, double offset, const std::string& text) {
  CGSize current = pathLayer_->bounds().size;
  // The path is rebuilt only when the offset or the size changes; a plain move keeps it.
  if (offset != arrowCenterOffset_ || rect.size.width != current.width || rect.size.height != current.height)
    pathLayer_->setPath(pathForRectWithArrowOffset(rect, offset));
  arrowCenterOffset_ = offset;
  if (arrow_ == Arrow::Down) {
    // The anchor is the arrow tip: offset as a fraction of the width, plus 0.5. Width 60, offset 6
    // gives 0.6 and position x at origin.x + 36; with anchor y 1, y 0 puts the tip on the view's
    // top edge and the body above it. A zero width falls back to the middle.
    double anchorX = rect.size.width > 0 ? offset / rect.size.width + 0.5 : 0.5;
    pathLayer_->setAnchorPoint({anchorX, 1});
    setLayerValue("position", CGPoint{rect.origin.x + anchorX * rect.size.width, 0});
  } else {
    // Sideways: the tip, the anchor, lies at the middle of the rectangle's arrow end.
    const double anchorY = rect.size.height > 0 ? offset / rect.size.height + 0.5 : 0.5;
    const double anchorX = arrow_ == Arrow::Left ? 0 : 1;
    pathLayer_->setAnchorPoint({anchorX, anchorY});
    setLayerValue("position", CGPoint{rect.origin.x + anchorX * rect.size.width, rect.origin.y + anchorY * rect.size.height});
  }
  setLayerValue("bounds", CGRectMake(0, 0, rect.size.width, rect.size.height));
  setText(text);
  layoutTextLayer();
}

void ScrubberBubble::layoutTextLayer() {
  CGRect b = pathLayer_->bounds();
  double textHeight = measure(text_).height;
  // For a downward arrow the text is centred in the body above the arrow; CGRectIntegral snaps the
  // frame to whole points.
  CGRect r = CGRectIntegral(CGRectMake(b.origin.x, (b.size.height - arrowLength_ - textHeight) / 2, b.size.width, textHeight));
  if (arrow_ != Arrow::Down)  // centred in the body beside the arrow
    r = CGRectIntegral(CGRectMake(b.origin.x + (arrow_ == Arrow::Left ? arrowLength_ : 0), (b.size.height - textHeight) / 2,
                                  std::max(0.0, b.size.width - arrowLength_), textHeight));
  textLayer_->setFrame(r);
}

void ScrubberBubble::layoutSubviews() { layoutTextLayer(); }

void ScrubberBubble::showAnimated(bool animated) {
  CATransaction::begin();
  if (!animated) {
    pathLayer_->setOpacity(1);
  } else {
    // If a transform animation is still running (a hide under way), the scale starts from its
    // on-screen value, so the bubble does not jump back to half size.
    std::optional<CAValue> from = CGAffineTransformMakeScale(0.5, 0.5);
    if (pathLayer_->animationForKey("transform")) from = pathLayer_->presentationLayer()->valueForKeyPath("transform");
    animateKey(*pathLayer_, "transform", from, CGAffineTransformIdentity, [](CABasicAnimation& a) {
      a.setDuration(0.4);
      // Its control-point y of 2.5 makes the scale overshoot before it settles at full size over
      // 0.4 s.
      a.setTimingFunction(std::make_shared<CAMediaTimingFunction>(0.8, 2.5, 0.35, 0.5));
    });
    animateKey(*pathLayer_, "opacity", std::nullopt, 1.0, [](CABasicAnimation& a) { a.setDuration(0.1); });
  }
  CATransaction::commit();
}

void ScrubberBubble::hideAnimated(bool animated, std::function<void()> completion) {
  CATransaction::begin();
  std::weak_ptr<CAShapeLayer> weakLayer = pathLayer_;
  // The block runs once the transaction's animations end; resetting the transform then means a
  // later show without animation starts unscaled. The weak pointer keeps the block from holding
  // the layer.
  CATransaction::setCompletionBlock([completion = std::move(completion), weakLayer] {
    if (completion) completion();
    if (auto l = weakLayer.lock()) l->setAffineTransform(CGAffineTransformIdentity);
  });
  if (animated) {
    animateKey(*pathLayer_, "transform", std::nullopt, CGAffineTransformMakeScale(0.5, 0.5), [](CABasicAnimation& a) {
      a.setDuration(0.55);
      // These control points lie outside 0 to 1, so the scale swings past both ends as it shrinks;
      // the fade (0.75 s) outlasts the shrink (0.55 s).
      a.setTimingFunction(std::make_shared<CAMediaTimingFunction>(0.1, -2.0, 0.3, 3.0));
    });
    animateKey(*pathLayer_, "opacity", std::nullopt, 0.0, [](CABasicAnimation& a) { a.setDuration(0.75); });
  } else {
    pathLayer_->setOpacity(0);
  }
  CATransaction::commit();
}

void ScrubberBubble::animateBlock(const std::function<void(double)>& block) {
  shouldAnimate_ = true;
  animDuration_ = 0.5;
  // The duration scales with how far a running position animation has got: 0.1 s into a 0.4 s move
  // gives 0.5 × 0.25 = 0.125 s; with no move it stays 0.5 s.
  if (auto moving = pathLayer_->animationForKey("position"); moving && moving->duration() > 0) {
    double elapsed = RunLoop::main().now() - moving->beginTime();
    animDuration_ = 0.5 * std::min(elapsed, moving->duration()) / moving->duration();
  }
  if (block) block(animDuration_);
  // Only changes made inside the block animate; setLayerValue calls made afterwards are instant.
  shouldAnimate_ = false;
}

void ScrubberBubble::setAnimatedColors(const std::vector<UIColor>& colors, const std::vector<double>& keyTimes) {
  auto animation = CAKeyframeAnimation::animationWithKeyPath("fillColor");
  animation->setKeyTimes(keyTimes);
  // Key times pair with the colours by index, as fractions of the one-second duration.
  std::vector<CAValue> values(colors.begin(), colors.end());
  animation->setValues(std::move(values));
  animation->setFillMode(kCAFillModeForwards);
  // It is kept after it ends, so animationForKey keeps finding it as the colour table.
  animation->setRemovedOnCompletion(false);
  animation->setDuration(1);
  // The animation never runs on the clock: the colour is the key-frame value at the track offset.
  colorOffset_ = 0;
  colorAnimLayer_->addAnimation(animation, "fillColor");
  std::weak_ptr<ScrubberBubble> weak = std::static_pointer_cast<ScrubberBubble>(shared_from_this());
  std::weak_ptr<CAAnimation> started = animation;
  // This runs later on the main queue, and only if this same animation is still installed; a newer
  // setAnimatedColors or a setColor in between stops it.
  dispatch_async_main([weak, started] {
    auto self = weak.lock();
    if (self && started.lock() && self->colorAnimLayer_->animationForKey("fillColor") == started.lock())
      self->animationDidStart();
  });
}

std::optional<UIColor> ScrubberBubble::animatedColor() const {
  auto animation = std::dynamic_pointer_cast<CAKeyframeAnimation>(colorAnimLayer_->animationForKey("fillColor"));
  if (!animation) return std::nullopt;
  // The offset is clamped to 0 to 1 to match the one-second duration; a value that is not a colour
  // gives nullopt.
  CAValue v = animation->valueAt(std::clamp(colorOffset_, 0.0, 1.0), UIColor::clearColor());
  if (auto c = std::get_if<UIColor>(&v)) return *c;
  return std::nullopt;
}

void ScrubberBubble::animationDidStart() {
  auto d = delegate();
  // Without a delegate the offset is 0; the colour is reported only when there is both a delegate
  // and a colour.
  colorOffset_ = d ? d->currentValueOffset() : 0;
  pathLayer_->setFillColor(animatedColor());
  if (auto c = opaqueColor(); c && d) d->colorDidUpdate(*c);
}

void ScrubberBubble::setAnimationOffset(double offset, const std::function<void(const UIColor&)>& returnColor) {
  // With no colour animation (never set, or removed by setColor) nothing changes and returnColor
  // is not called.
  if (!colorAnimLayer_->animationForKey("fillColor")) return;
  colorOffset_ = offset;
  pathLayer_->setFillColor(animatedColor());
  if (auto c = opaqueColor(); c && returnColor) returnColor(*c);
}
