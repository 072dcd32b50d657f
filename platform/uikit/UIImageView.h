#pragma once
// Shows an image (or its highlighted image while highlighted). A template image is shown in the
// view's tint colour. Its natural size is the image's size.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

class UIImageView : public UIView {
 public:
  explicit UIImageView(CGRect frame = CGRectZero);
  // Sized to the image, at the origin.
  explicit UIImageView(std::shared_ptr<UIImage> image);
  static std::shared_ptr<UIImageView> create(std::shared_ptr<UIImage> image = nullptr) {
    return std::make_shared<UIImageView>(std::move(image));
  }

  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<UIImage> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  // The image on display now.
  std::shared_ptr<UIImage> displayedImage() const;
  // Whether the displayed image is drawn as a tint-coloured shape.
  bool drawsAsTemplate() const;

  const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) { animationImages_ = std::move(images); }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  void startAnimating() { animating_ = !animationImages_.empty(); }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  CGSize intrinsicContentSize() const override;

 private:
  std::shared_ptr<UIImage> image_;
  std::shared_ptr<UIImage> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<UIImage>> animationImages_;
  double animationDuration_ = 0;
  bool animating_ = false;
};
