#pragma once
// The cover over the main container while a recording runs: everything but the recording panel's
// strip is blocked (the dimming view lies under it). It takes touches itself only while visible
// with a URL mix prepared, so that the player's controls can be used; otherwise touches pass to
// what lies beneath.
//
// FIXME: the background media (a music collection from the XDG music folder, a URL mix through
// libmpv) is not built yet: nothing can be prepared, so playMix answers false.
//
// Main thread only.
#include "platform/uikit/UIViewController.h"

class MaskViewController : public UIViewController {
 public:
  void show();
  void dismiss();
  // Answers whether the mix started; false while nothing is prepared.
  bool playMix();
  void pauseMix() {}
  void stopMix() { urlMixPrepared_ = false; }
  bool hasUrlMix() const { return urlMixPrepared_; }

  void loadView() override;

 private:
  void applyTouchRule();

  bool urlMixPrepared_ = false;
};
