/*
 * Stores text and style and measures through TextMeasurer::current(). Setters that affect size
 * invalidate the intrinsic size, while the others only redraw. Sizes and the fitted font are
 * computed on each call, not cached.
 */
#include "platform/uikit/UILabel.h"

#include <cmath>

#include "platform/uikit/TextMeasurer.h"

UILabel::UILabel(CGRect frame) : UIView(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void UILabel::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UILabel::setFont(const UIFont& font) {
  font_ = font;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UILabel::setTextColor(const UIColor& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void UILabel::setNumberOfLines(NSInteger n) {
  // A negative count is clamped to 0, which means unlimited lines.
  numberOfLines_ = std::max<NSInteger>(0, n);
  invalidateIntrinsicContentSize();
}

void UILabel::setLineBreakMode(NSLineBreakMode m) {
  lineBreakMode_ = m;
  setNeedsDisplay();
}

void UILabel::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}

void UILabel::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}

void UILabel::setPreferredMaxLayoutWidth(CGFloat w) {
  preferredMaxLayoutWidth_ = w;
  invalidateIntrinsicContentSize();
}

CGSize UILabel::measure(CGFloat maxWidth) const {
  if (text_.empty()) return CGSizeZero;
  // A one-line label ignores maxWidth and passes 0, so its text is measured unwrapped.
  CGSize s = TextMeasurer::current().sizeOfText(text_, font_, numberOfLines_ == 1 ? 0 : maxWidth,
                                                static_cast<int>(numberOfLines_));
  // The 1e-9 keeps float noise from rounding up a whole size: 20.0000000001 still gives 20, while
  // 20.3 gives 21.
  return {std::ceil(s.width - 1e-9), std::ceil(s.height - 1e-9)};
}

CGSize UILabel::intrinsicContentSize() const { return measure(preferredMaxLayoutWidth_); }

CGSize UILabel::sizeThatFits(CGSize size) const { return measure(size.width); }

UIFont UILabel::displayedFont() const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || bounds().size.width <= 0) return font_;
  CGFloat width = TextMeasurer::current().sizeOfText(text_, font_).width;
  if (width <= bounds().size.width) return font_;
  // Example: a text 200 wide in a 150-point label gives 0.75, so a 17-point font becomes 12.75. A
  // text 400 wide with a minimum scale of 0.5 stops at 0.5.
  CGFloat factor = std::max(minimumScaleFactor_, bounds().size.width / width);
  return font_.fontWithSize(font_.pointSize() * factor);
}
