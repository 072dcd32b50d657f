#pragma once
// What the marker slider tells its owner. Every method is optional.
class MarkerScrubber;

class MarkerScrubberDelegate {
 public:
  virtual ~MarkerScrubberDelegate() = default;
  virtual void sliderWillDisplayPopUpView(MarkerScrubber& /*slider*/) {}
  virtual void sliderWillHidePopUpView(MarkerScrubber& /*slider*/) {}
  virtual void sliderDidHidePopUpView(MarkerScrubber& /*slider*/) {}
  // The button over the minimum (A-B) or maximum (marker or split) end image was tapped.
  virtual void sliderMinButtonDidTouch(MarkerScrubber& /*slider*/) {}
  virtual void sliderMaxButtonDidTouch(MarkerScrubber& /*slider*/) {}
  // "Play" was chosen in a marker's menu; the marker's time in seconds.
  virtual void sliderNeedPlayAtTime(double /*time*/) {}
  // A marker was renamed or deleted; the slider's marker list holds the new markers.
  virtual void sliderNeedNeedUpdateTags(MarkerScrubber& /*slider*/) {}
  // A split marker was deleted; the slider's split-marker list holds the rest.
  virtual void sliderNeedNeedUpdateSplit(MarkerScrubber& /*slider*/) {}
};
