#pragma once
// A screen that shows a media player's pictures: its view draws the player's current picture,
// scaled to fit with black bars, and redraws whenever the player announces a new one. It has no
// controls of its own; the player is played and paused by whoever owns the screen.
//
// Main thread only.
#include <memory>

#include "platform/media/MediaMixPlayer.h"
#include "platform/uikit/UIViewController.h"

class AVPlayerViewController : public UIViewController {
 public:
  const std::shared_ptr<MediaMixPlayer>& player() const { return player_; }
  // Shows this player's pictures from now on (null: the view stays black).
  void setPlayer(std::shared_ptr<MediaMixPlayer> player);

  void loadView() override;

 private:
  std::shared_ptr<MediaMixPlayer> player_;
};
