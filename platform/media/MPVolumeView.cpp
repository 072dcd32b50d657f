/*
 * Builds the volume row: a VolumeSlider, whose reading_ flag tells a volume shown from the output
 * apart from one set by the user or the app, and a route button that opens an action sheet of
 * outputs. refresh() is the single place that reads AudioOutputs again. It is called at setup, on
 * each observed audio-session notification and after an output is chosen. It compares the output
 * count and the current output with the values from the last call, so that it posts the
 * routes-available or route-active notification only on a change. Button actions and observers
 * capture only a weak pointer to the view.
 */
#include "platform/media/MPVolumeView.h"

#include "platform/foundation/NSLocalizedString.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioOutputs.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The route button's height and its width when visible. layoutSubviews also leaves an 8-point gap
// between it and the slider.
constexpr double kRouteButtonSide = 32;

// The volume slider: every value it takes, by a drag or set by the app, goes to the output, like
// the platform's own volume slider; values read back from the output do not.
class VolumeSlider : public UISlider {
 public:
  void setValue(float v) override {
    UISlider::setValue(v);
    // Sends value() as the slider holds it after the base class stored it, not the raw argument v.
    if (!reading_) AudioOutputs::setVolume(value());
  }
  // The animated form goes through the same path, so an animated set also reaches the output.
  void setValue(float v, bool) override { setValue(v); }
  void showVolume(float v) {
    // reading_ stays true for the whole of the base set. Any path back into this class's setValue
    // during it then skips the write to the output.
    reading_ = true;
    UISlider::setValue(v);
    reading_ = false;
  }

 private:
  bool reading_ = false;
};

}  // namespace

std::shared_ptr<MPVolumeView> MPVolumeView::create(CGRect frame) {
  auto view = std::make_shared<MPVolumeView>(frame);
  // setUpVolumeView uses shared_from_this(), which needs a shared_ptr that already owns the view.
  // That is why it runs here and not in the constructor.
  view->setUpVolumeView();
  return view;
}

void MPVolumeView::setUpVolumeView() {
  std::weak_ptr<MPVolumeView> weak = std::static_pointer_cast<MPVolumeView>(shared_from_this());
  slider_ = std::make_shared<VolumeSlider>();
  addSubview(slider_);
  routeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // The action captures only a weak pointer, because the view owns the button. A strong pointer
  // would form a cycle that keeps the view alive.
  routeButton_->addTarget(weak, [weak](UIControl&) { if (auto s = weak.lock()) s->showRoutes(); }, UIControlEventTouchUpInside);
  addSubview(routeButton_);
  // A route change, and a server that came or went (its outputs and volume are the server's, or none).
  auto& center = NSNotificationCenter::defaultCenter();
  auto refreshOf = [weak](const NSNotification&) {
    if (auto s = weak.lock()) s->refresh();
  };
  // The three tokens are stored in the view so that the registrations stay with it. Each observer
  // refreshes a view that still exists and does nothing otherwise.
  routeObservers_ = {center.addObserverForName(AVAudioSessionRouteChangeNotification, refreshOf),
                     center.addObserverForName(AVAudioSessionMediaServicesWereResetNotification, refreshOf),
                     center.addObserverForName(AVAudioSessionMediaServicesWereLostNotification, refreshOf)};
  // This first refresh fills the slider, outputCount_ and currentOutput_, and shows or hides the
  // button.
  refresh();
}

void MPVolumeView::setVolumeThumbImage(std::shared_ptr<UIImage> image, unsigned state) { slider_->setThumbImage(std::move(image), state); }
std::shared_ptr<UIImage> MPVolumeView::volumeThumbImageForState(unsigned state) const { return slider_->thumbImageForState(state); }
void MPVolumeView::setRouteButtonImage(std::shared_ptr<UIImage> image, unsigned state) { routeButton_->setImage(std::move(image), state); }
std::shared_ptr<UIImage> MPVolumeView::routeButtonImageForState(unsigned state) const { return routeButton_->imageForState(state); }

void MPVolumeView::setShowsRouteButton(bool shows) {
  showsRouteButton_ = shows;
  refresh();
}

void MPVolumeView::refresh() {
  // slider_ is always the VolumeSlider that setUpVolumeView built. showVolume keeps the volume it
  // reads from being written back to the output.
  static_cast<VolumeSlider&>(*slider_).showVolume(AudioOutputs::volume());
  auto outputs = AudioOutputs::outputs();
  std::string current = AudioOutputs::currentOutput();
  // Fires only when the count crosses the one-or-more-than-one boundary. Going from 1 to 3 outputs
  // gives (true != false) and posts; going from 2 to 3 gives (true != true) and does not.
  bool availableChanged = (outputs.size() > 1) != (outputCount_ > 1);
  // On the first refresh currentOutput_ is empty, so setting the initial output posts nothing.
  // After that, any change of uid posts.
  bool activeChanged = !currentOutput_.empty() && current != currentOutput_;
  outputCount_ = outputs.size();
  currentOutput_ = current;
  // Hidden when the app turned the button off, or when there are fewer than two outputs to choose
  // between.
  bool hidden = !showsRouteButton_ || outputs.size() < 2;
  if (routeButton_->isHidden() != hidden) {
    routeButton_->setHidden(hidden);
    // A relayout is requested only when visibility flips, because layoutSubviews gives the slider
    // the button's width whenever the button is hidden.
    setNeedsLayout();
  }
  auto self = shared_from_this();
  // Both notifications are posted after the stored count and output are updated, with the view as
  // the object.
  if (availableChanged) NSNotificationCenter::defaultCenter().postNotificationName(MPVolumeViewWirelessRoutesAvailableDidChangeNotification, self);
  if (activeChanged) NSNotificationCenter::defaultCenter().postNotificationName(MPVolumeViewWirelessRouteActiveDidChangeNotification, self);
}

void MPVolumeView::showRoutes() {
  auto win = window();
  auto presenter = win ? win->rootViewController() : nullptr;
  // With no window or no root controller, nothing is presented.
  if (!presenter) return;
  while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  std::string current = AudioOutputs::currentOutput();
  std::weak_ptr<MPVolumeView> weak = std::static_pointer_cast<MPVolumeView>(shared_from_this());
  for (const auto& output : AudioOutputs::outputs()) {
    // Marks the output whose uid matches the current one.
    std::string title = output.uid == current ? "✓ " + output.name : output.name;
    // The uid is copied into the action, because output belongs to a list that goes away when this
    // method returns.
    std::string uid = output.uid;
    sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, uid](UIAlertAction&) {
      AudioOutputs::setCurrentOutput(uid);
      // Refreshing after the switch shows the new output's volume. It also updates currentOutput_,
      // which posts the route-active notification.
      if (auto s = weak.lock()) s->refresh();
    }));
  }
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel));
  // Present only when the sheet shows as a popover. It is anchored to the route button.
  if (auto popover = sheet->popoverPresentationController()) {
    popover->setSourceView(routeButton_);
    popover->setSourceRect(routeButton_->bounds());
  }
  presenter->presentViewController(sheet, true);
}

void MPVolumeView::layoutSubviews() {
  CGRect b = bounds();
  double buttonWidth = routeButton_->isHidden() ? 0 : kRouteButtonSide;
  // With bounds 200 wide and the button shown, the button sits at x = 168, 32 × 32, centred
  // vertically. When the button is hidden its width is 0 at the right edge.
  routeButton_->setFrame(CGRectMake(CGRectGetMaxX(b) - buttonWidth, CGRectGetMidY(b) - kRouteButtonSide / 2, buttonWidth, kRouteButtonSide));
  // For that example the slider is 200 − 32 − 8 = 160 wide. With the button hidden there is no
  // gap, and the slider takes the full 200.
  slider_->setFrame(CGRectMake(b.origin.x, b.origin.y, b.size.width - buttonWidth - (buttonWidth > 0 ? 8 : 0), b.size.height));
}
