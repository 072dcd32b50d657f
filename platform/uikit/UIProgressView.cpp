#include "platform/uikit/UIProgressView.h"

#include <algorithm>

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 2)), style_(style) {
  setOpaque(false);
}

void UIProgressView::setProgress(float progress) {
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  setNeedsDisplay();
}
void UIProgressView::setProgress(float progress, bool) { setProgress(progress); }
void UIProgressView::setProgressTintColor(std::optional<UIColor> c) {
  progressTint_ = std::move(c);
  setNeedsDisplay();
}
void UIProgressView::setTrackTintColor(std::optional<UIColor> c) {
  trackTint_ = std::move(c);
  setNeedsDisplay();
}
void UIProgressView::setProgressImage(std::shared_ptr<UIImage> image) {
  progressImage_ = std::move(image);
  setNeedsDisplay();
}
void UIProgressView::setTrackImage(std::shared_ptr<UIImage> image) {
  trackImage_ = std::move(image);
  setNeedsDisplay();
}
