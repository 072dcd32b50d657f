#pragma once
// The cover over the main container while a recording runs: everything but the recording panel's
// strip is blocked (the dimming view lies under it). It takes touches itself only while visible
// with a URL mix prepared, so that the player's controls can be used; otherwise touches pass to
// what lies beneath.
//
// It also hosts the background media of a recording: a collection of songs from the music
// library, played by the application music player (at most one mix is prepared at a time).
// FIXME: a URL mix (a file or stream with video, through libmpv's software render API) is not
// built yet: mixWithUrl prepares nothing.
//
// Main thread only.
#include <memory>

#include "platform/uikit/MPMediaItem.h"
#include "platform/uikit/UIViewController.h"
#include "shell/MPMusicPlayerController.h"

class MaskViewController : public UIViewController {
 public:
  void show();
  void dismiss();
  // An empty collection prepares nothing (and playMix then answers false).
  void mixWithMediaItemCollection(const MPMediaItemCollection& collection);
  void mixWithUrl(const std::string& url);
  // Answers whether the mix started; false while nothing is prepared.
  bool playMix();
  void pauseMix();
  void stopMix();

  MPMusicPlayerController& musicPlayer() const { return MPMusicPlayerController::applicationMusicPlayer(); }
  const std::shared_ptr<MPMediaItemCollection>& collection() const { return collection_; }
  bool hasUrlMix() const { return urlMixPrepared_; }

  void loadView() override;

 private:
  void applyTouchRule();

  std::shared_ptr<MPMediaItemCollection> collection_;
  bool urlMixPrepared_ = false;
};
