/*
 * Builds the skip button and keeps its interval in user defaults under a key chosen by its type.
 * After each write a notification is posted, and every live button retitles from defaults. A long
 * press presents the chooser as a popover anchored to the button, with the button as the chooser's
 * delegate. Each stepper change comes back through secondsDidChange into setSeconds, which writes,
 * synchronizes and posts. Theme changes recolour the tint, the title and the arrow artwork.
 */
#include "screens/AdjustButton.h"

#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "screens/AdjustViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/ThemeObserver.h"

namespace {
// Posted after a skip interval was stored; every skip button reads its own again.
const std::string kSecondsDidChange = "AdjustButtonSecondsDidChange";
}  // namespace

std::shared_ptr<AdjustButton> AdjustButton::initWithType(long type) {
  auto button = std::make_shared<AdjustButton>();
  button->type_ = type;
  auto background = UIImage::imageNamed("medium_bg");
  // Without the "medium_bg" image the frame is 0 × 0.
  button->setFrame(CGRectMake(0, 0, background ? background->size().width : 0,
                              background ? background->size().height : 0));
  button->setTitleEdgeInsets(UIEdgeInsetsMake(2, 0, 0, 0));
  button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
  const bool rtl = UIAppearance::shared().isDirectionRightToLeft();
  // Any type other than 0 or 1 keeps an empty artwork name, so themeDidChange sets no background
  // image for it.
  if (type == 0) button->artworkName_ = rtl ? "medium_forward" : "medium_rewind";
  else if (type == 1) button->artworkName_ = rtl ? "medium_rewind" : "medium_forward";
  button->setTitle(Helper::shared().displayInteger(button->seconds()), UIControlStateNormal);
  auto press = std::make_shared<UILongPressGestureRecognizer>();
  press->addTarget(button, &AdjustButton::longPress);
  button->addGestureRecognizer(press);
  button->themeObserver_ = observeThemeChanges(button, &AdjustButton::themeDidChange);
  // Buttons of one type share their interval: a choice made on one retitles all of them.
  std::weak_ptr<AdjustButton> weak = button;
  // The block captures the button weakly so the notification centre does not keep it alive; the
  // token is held for as long as the button exists.
  button->secondsObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      kSecondsDidChange, [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->setTitle(Helper::shared().displayInteger(self->seconds()), UIControlStateNormal);
      });
  // Called once here so the first colours and artwork are set without waiting for a theme change.
  button->themeDidChange();
  return button;
}

std::string AdjustButton::secondsKey() const { return type_ == 0 ? "RewindSeconds" : "ForwardSeconds"; }

long AdjustButton::seconds() const {
  // Below 1 (missing, 0, or a value written by hand) reads as 5, as the player reads it.
  long stored = NSUserDefaults::standardUserDefaults().integerForKey(secondsKey());
  // For example, a stored 0 gives 5 and a stored 12 gives 12.
  return stored < 1 ? 5 : stored;
}

void AdjustButton::setSeconds(long seconds) {
  // For example, setSeconds(-3) stores 5, so the stored value is always at least 1.
  if (seconds < 1) seconds = 5;
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setInteger(seconds, secondsKey());
  defaults.synchronize();
  // Posted after synchronize, so each observer reads the new value back from defaults.
  NSNotificationCenter::defaultCenter().postNotificationName(kSecondsDidChange);
}

void AdjustButton::themeDidChange() {
  const UIColor color = UIAppearance::shared().barBackgroundColor();
  setTintColor(color);
  setTitleColor(color, UIControlStateNormal);
  // A background image is drawn as it is, never in the button's tint: the arrow is coloured here.
  if (!artworkName_.empty())
    setBackgroundImage(UIAppearance::shared().imageWithTintColor(color, UIImage::imageNamed(artworkName_)),
                       UIControlStateNormal);
}

void AdjustButton::longPress(UIGestureRecognizer& recognizer) {
  // A long press also reports changed and ended states; only Began opens a chooser, so one press
  // presents one popover.
  if (recognizer.state() != UIGestureRecognizerState::Began) return;
  auto self = std::static_pointer_cast<AdjustButton>(shared_from_this());
  auto chooser = AdjustViewController::create();
  // Aliasing constructor: it shares ownership with the button but points at its delegate base. The
  // chooser keeps it only as a weak_ptr, so the two do not own each other.
  chooser->setDelegate(std::shared_ptr<AdjustViewControllerDelegate>(
      self, static_cast<AdjustViewControllerDelegate*>(self.get())));
  chooser->setSeconds(seconds());
  // With no popover controller the chooser is presented without an anchor.
  if (auto popover = chooser->popoverPresentationController()) {
    popover->setSourceView(self);
    popover->setSourceRect(bounds());
  }
  ControllerFactory::presentViewController(chooser, true);
}

// Each stepper step arrives here, so the stored value and every button's title follow while the
// popover is open.
void AdjustButton::secondsDidChange(AdjustViewController&, long seconds) { setSeconds(seconds); }
