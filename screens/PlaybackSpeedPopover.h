#pragma once
// The speed chooser: a popover with five presets (×0.75 ×0.85 ×1 ×1.25 ×1.5), a free slider from
// 0.25 to 3.0 with a value bubble, and "OK". The playback panel applies every change at once; the
// library list starts a speed-change job with the speed confirmed by "OK". Made new for each use.
//
// Main thread only.
#include <memory>

#include "library/RecordItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UIViewController.h"
#include "screens/MarkerScrubber.h"
#include "screens/PlaybackSpeedPopoverDelegate.h"

class PlaybackSpeedPopover : public UIViewController,
                             public MarkerScrubberDataSource,
                             public UIPopoverPresentationControllerDelegate {
 public:
  PlaybackSpeedPopover() = default;
  // A new chooser as a popover (arrows up or down only), not yet shown.
  static std::shared_ptr<PlaybackSpeedPopover> create();

  // Sets the speed (silently), sizes the popover for the screen and presents it.
  void showWithSpeed(float speed);
  float speed() const { return speed_; }
  void setSpeed(float speed);
  bool initialized() const { return initialized_; }

  std::shared_ptr<PlaybackSpeedPopoverDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the presenter.
  void setDelegate(std::weak_ptr<PlaybackSpeedPopoverDelegate> d) { delegate_ = std::move(d); }
  // The recording a speed-change job is for; only kept for the presenter.
  std::shared_ptr<RecordItem> item() const { return item_.lock(); }
  void setItem(std::weak_ptr<RecordItem> item) { item_ = std::move(item); }

  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<MarkerScrubber>& selectSlider() const { return selectSlider_; }
  const std::shared_ptr<UISegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::shared_ptr<UIButton>& okButton() const { return okButton_; }

  // The preset values, left to right.
  static constexpr float kPresets[5] = {0.75f, 0.85f, 1.0f, 1.25f, 1.5f};

  void loadView() override;
  std::optional<std::string> stringForValue(MarkerScrubber& slider, float value) override;
  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;

  void segmentedControlIndexChanged();
  void selectSliderValueChanged();
  void okAction();

 private:
  bool initialized_ = false;
  float speed_ = 1;
  std::weak_ptr<PlaybackSpeedPopoverDelegate> delegate_;
  std::weak_ptr<RecordItem> item_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<MarkerScrubber> selectSlider_;
  std::shared_ptr<UISegmentedControl> segmentedControl_;
  std::shared_ptr<UIButton> okButton_;
};
