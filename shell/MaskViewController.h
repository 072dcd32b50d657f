#pragma once
// The cover over the main container while a recording runs: everything but the recording panel's
// strip is blocked (the dimming view lies under it). It takes touches itself only while visible
// with a URL mix prepared, so that the player's controls can be used; otherwise touches pass to
// what lies beneath.
//
// It also hosts the background media of a recording (at most one mix is prepared at a time):
// either a file or stream given by path or address, played by a player screen that fills the mask
// and shows the media's pictures (hidden for sound-only media), or a collection of songs from the
// music library, played by the application music player.
//
// Main thread only.
#include <memory>

#include "platform/media/AVPlayerViewController.h"
#include "platform/uikit/MPMediaItem.h"
#include "platform/uikit/UIViewController.h"
#include "shell/MPMusicPlayerController.h"

class MaskViewController : public UIViewController {
 public:
  void show();
  void dismiss();
  // An empty collection prepares nothing (and playMix then answers false).
  void mixWithMediaItemCollection(const MPMediaItemCollection& collection);
  // Media that cannot be opened (missing, not audio or video) prepares nothing; the reason is
  // logged and playMix then answers false.
  void mixWithUrl(const std::string& url);
  // Answers whether the mix started; false while nothing is prepared.
  bool playMix();
  void pauseMix();
  void stopMix();

  MPMusicPlayerController& musicPlayer() const { return MPMusicPlayerController::applicationMusicPlayer(); }
  const std::shared_ptr<MPMediaItemCollection>& collection() const { return collection_; }
  // The player screen of the prepared URL mix; null when none is prepared.
  const std::shared_ptr<AVPlayerViewController>& avPlayer() const { return avPlayer_; }
  bool hasUrlMix() const { return avPlayer_ != nullptr; }

  void loadView() override;

 private:
  void applyTouchRule();

  std::shared_ptr<AVPlayerViewController> avPlayer_;
  std::shared_ptr<MPMediaItemCollection> collection_;
};
