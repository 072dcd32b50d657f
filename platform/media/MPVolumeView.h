#pragma once
// The system volume row: a slider for the volume of the output in use (every value the slider
// takes, dragged or set, goes to the output) and a route button that chooses the output (an action sheet of the outputs, the one in use marked). The slider is a
// subview like any other; apps that dress it find it among the subviews. The route button shows
// only while there is more than one output. A route change of the audio session, and a sound
// server that came or went, refresh both.
//
// Main thread only.
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIView.h"

inline const std::string MPVolumeViewWirelessRoutesAvailableDidChangeNotification =
    "MPVolumeViewWirelessRoutesAvailableDidChangeNotification";
inline const std::string MPVolumeViewWirelessRouteActiveDidChangeNotification =
    "MPVolumeViewWirelessRouteActiveDidChangeNotification";

class MPVolumeView : public UIView {
 public:
  // Use create() (or a subclass's factory that calls setUpVolumeView()).
  explicit MPVolumeView(CGRect frame = CGRectZero) : UIView(frame) {}
  static std::shared_ptr<MPVolumeView> create(CGRect frame = CGRectZero);

  void setVolumeThumbImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> volumeThumbImageForState(unsigned state) const;
  void setRouteButtonImage(std::shared_ptr<UIImage> image, unsigned state);
  std::shared_ptr<UIImage> routeButtonImageForState(unsigned state) const;
  bool showsRouteButton() const { return showsRouteButton_; }
  void setShowsRouteButton(bool shows);
  const std::shared_ptr<UIButton>& routeButton() const { return routeButton_; }

  // Reads the volume and the outputs again.
  void refresh();
  // The route button's action: the output chooser.
  void showRoutes();
  void layoutSubviews() override;

 protected:
  // Builds the slider and the route button and starts observing; subclasses' factories call it.
  void setUpVolumeView();

 private:
  std::shared_ptr<UISlider> slider_;
  std::shared_ptr<UIButton> routeButton_;
  bool showsRouteButton_ = true;
  size_t outputCount_ = 0;
  std::string currentOutput_;
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> routeObservers_;
};
