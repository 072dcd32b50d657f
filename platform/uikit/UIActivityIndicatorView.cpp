/*
 * Implements the spinner's state: animating_ and hidesWhenStopped_ together decide visibility, and
 * the style alone decides its size.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
  CGSize s = intrinsicContentSize();
  // The frame starts at the style's intrinsic size.
  setFrame({{0, 0}, s});
  setHidden(true);  // stopped, and hidden while stopped
  setOpaque(false);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) {
  style_ = s;
  invalidateIntrinsicContentSize();
}

void UIActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  // Starting always shows the spinner; stopping hides it only when hidesWhenStopped is set.
  if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // Changing the flag while stopped shows or hides the spinner at once; while animating it stays
  // visible.
  if (!animating_) setHidden(h);
}

void UIActivityIndicatorView::setColor(std::optional<UIColor> c) {
  color_ = std::move(c);
  setNeedsDisplay();
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
  bool large = style_ == UIActivityIndicatorViewStyle::WhiteLarge || style_ == UIActivityIndicatorViewStyle::Large;
  return large ? CGSize{37, 37} : CGSize{20, 20};
}
