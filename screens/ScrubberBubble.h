#pragma once
// The value bubble of the marker slider: a rounded body with an arrow under it and one centred line
// of text, drawn by a shape layer. The slider sizes, places and fills it; the bubble animates its
// appearance (growing from its arrow tip) and disappearance, can glide with the thumb inside
// animateBlock, and can take a colour that changes along the slider's track.
//
// The view itself stays at the slider's origin with no size: its shape layer (`pathLayer`) is placed
// in the slider's coordinates, its anchor at the arrow tip, which rests on the slider's top edge.
// A bubble whose arrow points sideways (beside the thumb, where a slider has no room above it)
// rests its tip at the middle of the rectangle's arrow side instead.
// The bubble never takes touches.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CATextLayer.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"
#include "screens/ScrubberBubbleDelegate.h"

class ScrubberBubble : public UIView {
 public:
  // Where the arrow leaves the body: under it (the bubble stands above the thumb), or at its left or
  // right end (the bubble lies beside the thumb, on the thumb's right or left).
  enum class Arrow { Down, Left, Right };

  // Use create(): set-up observes the theme through a weak reference to the bubble.
  explicit ScrubberBubble(CGRect frame = CGRectZero) : UIView(frame) {}
  static std::shared_ptr<ScrubberBubble> create(CGRect frame = CGRectZero);

  std::shared_ptr<ScrubberBubbleDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the slider owns the bubble.
  void setDelegate(std::weak_ptr<ScrubberBubbleDelegate> d) { delegate_ = std::move(d); }

  // The outline's fill; also stops animated colours.
  void setColor(const UIColor& color);
  // The fill shown now; null when none.
  std::optional<UIColor> color() const;
  // The colour shown, fully opaque; null when neither layer has a fill.
  std::optional<UIColor> opaqueColor() const;
  void setTextColor(const UIColor& color);
  void setFont(const UIFont& font);
  void setText(const std::string& text);
  const std::string& text() const { return text_; }

  double cornerRadius() const { return cornerRadius_; }
  // Rebuilds the outline for the current size and arrow offset when the radius changes.
  void setCornerRadius(double r);
  double arrowLength() const { return arrowLength_; }
  void setArrowLength(double l) { arrowLength_ = l; }
  double widthPaddingFactor() const { return widthPaddingFactor_; }
  void setWidthPaddingFactor(double f) { widthPaddingFactor_ = f; }
  double heightPaddingFactor() const { return heightPaddingFactor_; }
  void setHeightPaddingFactor(double f) { heightPaddingFactor_ = f; }
  double arrowCenterOffset() const { return arrowCenterOffset_; }
  Arrow arrow() const { return arrow_; }
  // Rebuilds the outline when the arrow's side changes; a sideways bubble is as high as its body.
  void setArrow(Arrow arrow);

  // The bubble's size for `text` in the current font (the text stays as the measuring text).
  CGSize popUpSizeForString(const std::string& text);
  // Places the bubble for `rect` (x, width and height are used) with the arrow `offset` points
  // from the body's centre, and shows `text`.
  void setFrameArrowOffsetText(CGRect rect, double offset, const std::string& text);
  // The outline of a bubble of that size; null for an empty rectangle.
  CGPathRef pathForRectWithArrowOffset(CGRect rect, double offset) const;

  void showAnimated(bool animated);
  // `completion` runs once the hide has finished (after the transaction commits when not animated).
  void hideAnimated(bool animated, std::function<void()> completion);
  // Runs `block` with a duration; every change of the bubble's layer made inside animates over it.
  void animateBlock(const std::function<void(double duration)>& block);

  // Colours along the track: `keyTimes` (0...1, empty for evenly spread) place the colours.
  void setAnimatedColors(const std::vector<UIColor>& colors, const std::vector<double>& keyTimes);
  // Moves the animated colour to `offset` (0...1) and hands back the opaque colour; nothing, and no
  // callback, without animated colours.
  void setAnimationOffset(double offset, const std::function<void(const UIColor&)>& returnColor);

  void themeDidChange();
  // The animation a change of `key` on the bubble's layer makes: none outside animateBlock.
  std::shared_ptr<CAAnimation> actionForLayer(const CALayer& layer, const std::string& key) const;
  void layoutSubviews() override;

  const std::shared_ptr<CAShapeLayer>& pathLayer() const { return pathLayer_; }
  const std::shared_ptr<CATextLayer>& textLayer() const { return textLayer_; }
  const std::shared_ptr<CAShapeLayer>& colorAnimLayer() const { return colorAnimLayer_; }
  bool shouldAnimate() const { return shouldAnimate_; }

 private:
  void setUp();
  void animationDidStart();
  // The key-frame colour at the current track offset; null without animated colours.
  std::optional<UIColor> animatedColor() const;
  void setLayerValue(const std::string& key, const CAValue& value);
  void layoutTextLayer();
  CGSize measure(const std::string& text) const;

  bool shouldAnimate_ = false;
  double animDuration_ = 0.5;
  std::string text_ = " ";
  std::optional<UIFont> font_;
  std::shared_ptr<CAShapeLayer> pathLayer_;
  std::shared_ptr<CATextLayer> textLayer_;
  double arrowCenterOffset_ = 0;
  Arrow arrow_ = Arrow::Down;
  // Holds the key-frame colour animation; its position along the track is colorOffset_.
  std::shared_ptr<CAShapeLayer> colorAnimLayer_;
  double colorOffset_ = 0;
  std::weak_ptr<ScrubberBubbleDelegate> delegate_;
  double cornerRadius_ = 4;
  double arrowLength_ = 13;
  double widthPaddingFactor_ = 1.15;
  double heightPaddingFactor_ = 1.1;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
