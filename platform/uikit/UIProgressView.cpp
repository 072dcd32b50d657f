#include "platform/uikit/UIProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIScreen.h"

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 2)), style_(style) {
  setOpaque(false);
}

void UIProgressView::setProgress(float progress) {
  const float p = std::clamp(progress, 0.0f, 1.0f);
  if (p == progress_) return;
  progress_ = p;
  // The bar is filled to progress x width: a change that ends it on the same pixel draws the same
  // picture (a player sets it a hundred times a second). Empty and full are always drawn.
  const CGFloat pixels = bounds().size.width * UIScreen::mainScreen().scale();
  if (std::lround(drawnProgress_ * pixels) == std::lround(p * pixels) && p != 0 && p != 1) return;
  // The filled part is drawn over the whole track from the start to progress × width (its image
  // stretched to that width): past the farther of the old and new ends only the track shows,
  // unchanged. The track, at most 4 points high, is centred on the bounds.
  const CGRect b = bounds();
  const CGFloat end = std::max(drawnProgress_, p) * b.size.width + 1;
  drawnProgress_ = p;
  setNeedsDisplayInRect({{b.origin.x, b.origin.y - 2}, {end, b.size.height + 4}});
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
