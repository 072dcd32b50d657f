#pragma once
// A bar that shows progress from 0 to 1, with tints or images for the filled and empty parts.
//
// Main thread only.
#include <memory>
#include <optional>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

enum class UIProgressViewStyle { Default, Bar };

class UIProgressView : public UIView {
 public:
  explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default);
  static std::shared_ptr<UIProgressView> create(UIProgressViewStyle style = UIProgressViewStyle::Default) {
    return std::make_shared<UIProgressView>(style);
  }

  UIProgressViewStyle progressViewStyle() const { return style_; }
  float progress() const { return progress_; }
  // Clamped to 0...1.
  void setProgress(float progress);
  void setProgress(float progress, bool animated);
  const std::optional<UIColor>& progressTintColor() const { return progressTint_; }
  void setProgressTintColor(std::optional<UIColor> c);
  const std::optional<UIColor>& trackTintColor() const { return trackTint_; }
  void setTrackTintColor(std::optional<UIColor> c);
  const std::shared_ptr<UIImage>& progressImage() const { return progressImage_; }
  void setProgressImage(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImage>& trackImage() const { return trackImage_; }
  void setTrackImage(std::shared_ptr<UIImage> image);

  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 2}; }

 private:
  UIProgressViewStyle style_;
  float progress_ = 0;
  float drawnProgress_ = 0;  // the progress the bar was last redrawn for
  std::optional<UIColor> progressTint_, trackTint_;
  std::shared_ptr<UIImage> progressImage_, trackImage_;
};
