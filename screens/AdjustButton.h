#pragma once
// The skip button of the playback panel: its title is the skip interval in seconds, and a long
// press opens the interval chooser anchored to it. Type 0 skips back and keeps its interval under
// "RewindSeconds"; any other type skips forward under "ForwardSeconds". A stored value below 1
// (missing, 0, or written by hand) reads as 5, as the player reads it; a value below 1 is written
// as 5; every write is synchronized at once and retitles every skip button. Taps
// are the owner's: it adds its own touch-up-inside target.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "screens/AdjustViewControllerDelegate.h"

class AdjustButton : public UIButton, public AdjustViewControllerDelegate {
 public:
  AdjustButton() : UIButton(UIButtonTypeSystem) {}
  // A new system-type button of that type, the size of "medium_bg", with the artwork of its
  // direction (a ring arrow, mirrored under a right-to-left language) and the stored interval as
  // title inside the ring.
  static std::shared_ptr<AdjustButton> initWithType(long type);

  long type() const { return type_; }
  // The named artwork of the button's direction ("medium_rewind" or "medium_forward", swapped
  // under a right-to-left language; empty for an unknown type), shown in the bar colour.
  const std::string& artworkName() const { return artworkName_; }
  // The defaults key of the type.
  std::string secondsKey() const;
  long seconds() const;
  void setSeconds(long seconds);

  void themeDidChange();
  void longPress(UIGestureRecognizer& recognizer);
  void secondsDidChange(AdjustViewController& controller, long seconds) override;

 private:
  long type_ = 0;
  std::string artworkName_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  std::shared_ptr<NSNotificationCenter::Token> secondsObserver_;
};
