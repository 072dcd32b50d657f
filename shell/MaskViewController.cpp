/*
 * Runs the recording cover and its background mix. show and dismiss toggle the mask together with
 * the container's dimming view, and each returns at once when the mask is already in the requested
 * state. Each of the two mix methods first clears the previous mix through stopMix. playMix,
 * pauseMix and stopMix then act on whichever mix is prepared, with the URL player taking
 * precedence over the song collection.
 */
#include "shell/MaskViewController.h"

#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "shell/MusicLibrary.h"

void MaskViewController::loadView() {
  // The mask starts hidden and ignores touches until applyTouchRule decides otherwise.
  auto view = UIView::create();
  view->setHidden(true);
  view->setUserInteractionEnabled(false);
  setView(view);
}

void MaskViewController::show() {
  if (!view()->isHidden()) return;
  // The dimming view appears before the mask and is hidden only after it.
  ControllerFactory::mainViewController()->showDisableView();
  view()->setHidden(false);
  applyTouchRule();
}

void MaskViewController::dismiss() {
  if (view()->isHidden()) return;
  view()->setHidden(true);
  ControllerFactory::mainViewController()->hideDisableView();
  applyTouchRule();
}

void MaskViewController::mixWithMediaItemCollection(const MPMediaItemCollection& collection) {
  stopMix();
  // Because stopMix has already run, an empty collection leaves no mix prepared.
  if (collection.count() == 0) return;
  collection_ = std::make_shared<MPMediaItemCollection>(collection);
  auto& player = musicPlayer();
  // Reset the player from a query on the first song's title, then queue the chosen songs to play
  // once, in order.
  player.setQueueWithItems(MusicLibrary::songsWithTitle(collection.items().front()->title()));
  player.setNowPlayingItem(nullptr);
  player.stop();
  player.setQueueWithItemCollection(collection);
  player.setShuffleMode(MPMusicShuffleMode::Off);
  player.setRepeatMode(MPMusicRepeatMode::None);
}

void MaskViewController::mixWithUrl(const std::string& url) {
  stopMix();
  // Opening reads the media's header, so what cannot be played is known here; it prepares
  // nothing rather than a player that would never start.
  auto player = MediaMixPlayer::playerWithURL(url);
  // Only a player reporting ready gets a screen; otherwise avPlayer_ stays null after stopMix.
  if (player->status() == MediaMixPlayer::Status::ReadyToPlay) {
    avPlayer_ = std::make_shared<AVPlayerViewController>();
    avPlayer_->setPlayer(player);
    auto playerView = avPlayer_->view();
    playerView->setHidden(!player->hasVideo());
    view()->addSubview(playerView);
    addChildViewController(avPlayer_);
    playerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        playerView->leadingAnchor().constraintEqualToAnchor(view()->leadingAnchor()),
        playerView->topAnchor().constraintEqualToAnchor(view()->topAnchor()),
        playerView->trailingAnchor().constraintEqualToAnchor(view()->trailingAnchor()),
        playerView->bottomAnchor().constraintEqualToAnchor(view()->bottomAnchor()),
    });
  }
  applyTouchRule();
}

bool MaskViewController::playMix() {
  if (avPlayer_) {
    avPlayer_->player()->play();
    // Whether the mix started is judged by a positive rate read right after play.
    return avPlayer_->player()->rate() > 0;
  }
  if (!collection_) return false;
  musicPlayer().play();
  // Songs count as started when the music player holds a now-playing item; its play falls back to
  // the queue's first item.
  return musicPlayer().nowPlayingItem() != nullptr;
}

void MaskViewController::pauseMix() {
  if (avPlayer_) avPlayer_->player()->pause();
  else if (collection_) musicPlayer().pause();
}

void MaskViewController::stopMix() {
  if (avPlayer_) {
    avPlayer_->player()->pause();
    avPlayer_->view()->removeFromSuperview();  // its constraints go with it
    avPlayer_->removeFromParentViewController();
    avPlayer_.reset();
    return;
  }
  if (!collection_) return;
  collection_.reset();
  musicPlayer().stop();
}

// The mask takes touches only while it is visible and a URL player exists, so that player's
// controls can be used.
void MaskViewController::applyTouchRule() { view()->setUserInteractionEnabled(!view()->isHidden() && avPlayer_); }
