/*
 * Picks the image to show from the highlighted flag and reports that image's point size as the
 * view's natural size. Each setter that can change the shown image invalidates that size and asks
 * for a redraw.
 */
#include "platform/uikit/UIImageView.h"

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

// Delegates to the frame constructor first, so a null image gives a zero frame.
UIImageView::UIImageView(std::shared_ptr<UIImage> image)
    : UIImageView(image ? CGRect{{0, 0}, image->size()} : CGRectZero) {
  image_ = std::move(image);
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
  // The same pointer again changes nothing, so there is no relayout or redraw.
  if (image == image_) return;
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
  highlightedImage_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UIImageView::setHighlighted(bool h) {
  highlighted_ = h;
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
  // Highlighted with no highlighted image falls back to the plain image.
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

bool UIImageView::drawsAsTemplate() const {
  auto img = displayedImage();
  return img && img->renderingMode() == UIImageRenderingMode::AlwaysTemplate;
}

CGSize UIImageView::intrinsicContentSize() const {
  auto img = displayedImage();
  if (!img) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
  return img->size();
}
