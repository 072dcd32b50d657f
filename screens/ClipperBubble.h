#pragma once
// The time bubble of the trim range control: a tinted callout whose arrow points down at a thumb,
// with a one-line time label.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class ClipperBubble : public UIView {
 public:
  // Use create(): the label is added once the bubble is owned.
  explicit ClipperBubble(CGRect frame = CGRectZero) : UIView(frame) {}
  static std::shared_ptr<ClipperBubble> create(CGRect frame);

  const std::shared_ptr<UILabel>& timeLabel() const { return timeLabel_; }
  void setTimeLabel(std::shared_ptr<UILabel> label) { timeLabel_ = std::move(label); }
  // The arrow box's left edge for a bubble `width` points wide (11 × 9 points, under the body).
  static double arrowBoxX(double width);
  // The label's frame for the bubble's current size.
  void layoutSubviews() override;
  void drawRect(CGRect rect) override;

 private:
  std::shared_ptr<UILabel> timeLabel_;
};
