#pragma once
// The volume row of the playback panel: the system volume view (the output's volume and the output
// chooser) in the app's theme, with tap areas 8 points larger than the slider's end images that set
// the volume straight to its minimum or maximum.
//
// Main thread only.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISlider.h"

class VolumeView : public MPVolumeView {
 public:
  // Use create(): set-up observes notifications through a weak reference.
  VolumeView() = default;
  static std::shared_ptr<VolumeView> create();

  const std::shared_ptr<UIButton>& minButton() const { return minButton_; }
  const std::shared_ptr<UIButton>& maxButton() const { return maxButton_; }
  // The system view's own slider, found among its subviews.
  std::shared_ptr<UISlider> volumeSlider() const { return volumeSlider_.lock(); }

  void themeDidChange();
  void layoutSubviews() override;
  void minVolume();
  void maxVolume();
  void frontVolumeSlider();
  // Depth-first searches for the slider below `view` (the first found at a level ends that level).
  std::shared_ptr<UISlider> innerVolumeSlider(const std::shared_ptr<UIView>& view);
  std::shared_ptr<UISlider> innerVolumeSliderColor(const std::shared_ptr<UIView>& view);

 private:
  void setUp();
  std::shared_ptr<UIButton> makeEndButton(const std::shared_ptr<UIImage>& image, void (VolumeView::*action)());

  std::shared_ptr<UIButton> minButton_, maxButton_;
  std::weak_ptr<UISlider> volumeSlider_;  // owned by the system view
  std::shared_ptr<NSNotificationCenter::Token> availableObserver_, activeObserver_, themeObserver_;
};
