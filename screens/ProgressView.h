#pragma once
// The themed level bar of the recording and playback panels: a 1-point bar showing a level from 0
// to 1, and, once setMaxValue is called, a threshold slider laid over it. While the slider exists
// the bar is drawn in the tint colour when the level is above the slider and in the warning
// colour when it is at or below it. The slider's own range is 0 to 1; the threshold it stands for
// is its position × maxValue, and it travels between minValue and 1 − minValue (for maxValue 1).
//
// Main thread only. setProgress runs on every status of a take: it sets the level and picks one of
// two colours (the tint kept from the last theme change), nothing else.
#include <memory>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIView.h"

class ProgressView : public UIView {
 public:
  static std::shared_ptr<ProgressView> create();

  const std::shared_ptr<UIProgressView>& progressView() const { return progressView_; }
  // Null until the first setMaxValue, and again after reset.
  const std::shared_ptr<UISlider>& slider() const { return slider_; }
  float maxValue() const { return maxValue_; }
  float minValue() const { return minValue_; }

  // Stores the maximum; the first call without a slider makes the slider.
  void setMaxValue(float maxValue);
  // Stores the margin and moves the slider to value ÷ maxValue. With a maximum of 0 the slider
  // stays where it is (there is no position for it).
  void setValue(float value);
  // The threshold: slider position × maxValue; 0 without a slider.
  float value() const;
  void setProgress(float progress);
  float progress() const { return progressView_->progress(); }
  // Registered on the slider, after the bar's own clamping; nothing without a slider.
  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), unsigned controlEvents) {
    if (slider_) slider_->addTarget(target, method, controlEvents);
  }
  // Removes the slider; maxValue back to 0 and the bar to the tint colour. The level and minValue
  // stay. Nothing without a slider.
  void reset();

  void themeDidChange();
  void sliderValueChanged();

 private:
  // The bar's colour for its level against the slider.
  void updateLevelColour();

  std::shared_ptr<UIProgressView> progressView_;
  std::shared_ptr<UISlider> slider_;
  float maxValue_ = 0;
  float minValue_ = 0;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  UIColor tint_;  // the theme's tint, kept from the last theme change for the per-tick colouring
};
