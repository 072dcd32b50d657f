#include "platform/uikit/UIProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIScreen.h"

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 2)), style_(style) {
  setOpaque(false);
}

namespace {

// Whether drawing `image` longer changes nothing but where its right cap stands: it stretches
// (caps on the left or right), upright, and every pixel column of its stretched middle is the same
// (UIImage::drawInRect stretches exactly these columns, padded at their edges).
bool fillStretchesEvenly(const UIImage& image) {
  const UIEdgeInsets c = image.capInsets();
  const auto& bitmap = image.CGImage();
  if (!bitmap || (c.left <= 0 && c.right <= 0) || image.resizingMode() != UIImageResizingMode::Stretch ||
      image.imageOrientation() != UIImageOrientationUp)
    return false;
  const double scale = image.scale();
  const int from = int(std::lround(c.left * scale)), to = int(std::lround((image.size().width - c.right) * scale));
  if (to <= from) return false;
  for (int y = 0; y < bitmap->height(); ++y) {
    const uint32_t first = bitmap->pixel(from, y);
    for (int x = from + 1; x < to; ++x)
      if (bitmap->pixel(x, y) != first) return false;
  }
  return true;
}

}  // namespace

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
  // unchanged. Before the nearer end, a fill whose look depends only on where it ends (a plain
  // colour with round ends, an image whose stretched middle is alike in every column) is the same
  // at both lengths up to its end cap: only the strip from there to the farther end is drawn. Any
  // other fill is drawn from the start. The track, at most 4 points high, is centred on the bounds.
  const CGRect b = bounds();
  const CGFloat nearer = std::min(drawnProgress_, p) * b.size.width;
  const CGFloat farther = std::max(drawnProgress_, p) * b.size.width + 1;
  CGFloat from = 0;
  if (!progressImage_) {
    from = nearer - std::clamp<CGFloat>(b.size.height, 2, 4) / 2 - 1;
  } else if (fillStretchesEvenly(*progressImage_)) {
    const UIEdgeInsets caps = progressImage_->capInsets();
    // A fill shorter than its two caps squeezes them: that length is drawn whole.
    if (nearer >= caps.left + caps.right) from = nearer - caps.right - 1;
  }
  from = std::max<CGFloat>(from, 0);
  drawnProgress_ = p;
  setNeedsDisplayInRect({{b.origin.x + from, b.origin.y - 2}, {farther - from, b.size.height + 4}});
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
