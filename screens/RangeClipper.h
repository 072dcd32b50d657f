#pragma once
// The range control shown instead of the marker slider while a recording is trimmed or an A-B
// range is chosen: a range of a recording of known length (two end thumbs and the band between
// them) and a current position inside it (a third thumb). The user drags a thumb or the band; while
// one is dragged a time bubble above it shows what it stands for.
//
// Inside, every position is a percentage (0...100) of the length; the operations speak seconds.
// The ends keep at least 5 % apart: an end that comes closer than 6 % to the other is put exactly
// 5 % from it. An unknown or negative length (the library's −1) counts as 0; with a length of 0
// every value reads 0 and the setters and steps in seconds change nothing.
//
// Main thread only.
#include <memory>
#include <optional>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "screens/ClipperBubble.h"
#include "screens/RangeClipperDelegate.h"

class RangeClipper : public UIView {
 public:
  // Use create(): set-up hands out weak references to the control.
  RangeClipper() = default;
  static std::shared_ptr<RangeClipper> create();

  // Stores the length and selects all of it, the current position at the start; lays out at once.
  void setLength(double seconds);
  double length() const { return length_; }
  double leftValue() const { return seconds(leftValue_); }
  double rightValue() const { return seconds(rightValue_); }
  double value() const { return seconds(value_); }
  void setLeftValue(double s);
  void setRightValue(double s);
  void setValue(double s);
  // Steps of the ends by `s` seconds (no bubbles, no delegate calls).
  void leftMinusSec(double s);
  void leftPlusSec(double s);
  void rightMinusSec(double s);
  void rightPlusSec(double s);

  std::shared_ptr<RangeClipperDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RangeClipperDelegate> d) { delegate_ = std::move(d); }
  long threshold() const { return threshold_; }
  void setThreshold(long t) { threshold_ = t; setNeedsLayout(); }
  // Stored only.
  double minRange() const { return minRange_; }
  void setMinRange(double r) { minRange_ = r; }
  double maxRange() const { return maxRange_; }
  void setMaxRange(double r) { maxRange_ = r; }
  const std::optional<UIFont>& font() const { return font_; }
  void setFont(std::optional<UIFont> f) { font_ = std::move(f); }
  const std::optional<UIColor>& textColor() const { return textColor_; }
  void setTextColor(std::optional<UIColor> c) { textColor_ = std::move(c); }
  const std::optional<UIColor>& textBackgroundColor() const { return textBackgroundColor_; }
  void setTextBackgroundColor(std::optional<UIColor> c) { textBackgroundColor_ = std::move(c); }
  long textVerticalOffset() const { return textVerticalOffset_; }
  void setTextVerticalOffset(long o) { textVerticalOffset_ = o; }

  void themeDidChange();
  void layoutSubviews() override;

  // The parts, for drawing and tests.
  const std::shared_ptr<UIImageView>& outerView() const { return outerView_; }
  const std::shared_ptr<UIImageView>& innerView() const { return innerView_; }
  const std::shared_ptr<UIControl>& sliderMiddleView() const { return sliderMiddleView_; }
  const std::shared_ptr<UIImageView>& leftThumbView() const { return leftThumbView_; }
  const std::shared_ptr<UIImageView>& rightThumbView() const { return rightThumbView_; }
  const std::shared_ptr<UIImageView>& currentThumbView() const { return currentThumbView_; }
  const std::shared_ptr<ClipperBubble>& leftPopover() const { return leftPopover_; }
  const std::shared_ptr<ClipperBubble>& longPopover() const { return longPopover_; }
  const std::shared_ptr<ClipperBubble>& currentPopover() const { return currentPopover_; }
  const std::shared_ptr<ClipperBubble>& rightPopover() const { return rightPopover_; }
  // The pan recognizers of the three thumbs and of the band.
  const std::shared_ptr<UIPanGestureRecognizer>& leftPan() const { return leftPan_; }
  const std::shared_ptr<UIPanGestureRecognizer>& rightPan() const { return rightPan_; }
  const std::shared_ptr<UIPanGestureRecognizer>& currentPan() const { return currentPan_; }
  const std::shared_ptr<UIPanGestureRecognizer>& middlePan() const { return middlePan_; }

 private:
  enum class Part { Left, Right, Current, Middle };
  void setUp();
  double seconds(double percent) const { return length_ > 0 ? percent * length_ / 100 : 0; }
  double percent(double s) const { return s / length_ * 100; }
  double thumbCentreX(double p) const;
  void handlePan(UIGestureRecognizer& recognizer, Part part);
  void moveLeft(double d);
  void moveRight(double d);
  void updateLongPopover();
  void showBubble(const std::shared_ptr<ClipperBubble>& bubble, double x, double seconds);

  std::shared_ptr<UIImageView> outerView_, innerView_;
  std::shared_ptr<UIControl> sliderMiddleView_;
  std::shared_ptr<UIImageView> leftThumbView_, rightThumbView_, currentThumbView_;
  std::shared_ptr<ClipperBubble> leftPopover_, longPopover_, currentPopover_, rightPopover_;
  std::shared_ptr<UIPanGestureRecognizer> leftPan_, rightPan_, currentPan_, middlePan_;
  double maxValue_ = 100, minValue_ = 0;
  double leftValue_ = 0, rightValue_ = 100;
  double maxRange_ = 0;
  double value_ = 0;
  std::weak_ptr<RangeClipperDelegate> delegate_;
  double length_ = 0;
  long threshold_ = 22;
  std::optional<UIFont> font_;
  std::optional<UIColor> textColor_, textBackgroundColor_;
  long textVerticalOffset_ = 0;
  double minRange_ = 0;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
};
