/*
 * Keeps the panel's trimming, split and A-B repeat flags; trimming is passed to the shared playing
 * center, and turning A-B repeat off clears it there. The view is an empty bar-coloured panel.
 */
#include "shell/PlayViewController.h"

#include "audio/PlayingCenter.h"
#include "library/UIAppearance.h"
#include "platform/uikit/UIView.h"

void PlayViewController::setIsTrimming(bool trimming) {
  PlayingCenter::shared()->setIgnoreRepeatMode(trimming);
  isTrimming_ = trimming;
}

void PlayViewController::setIsAbRepeat(bool abRepeat) {
  if (abRepeat == isAbRepeat_) return;
  isAbRepeat_ = abRepeat;
  if (!abRepeat) PlayingCenter::shared()->offAbRepeat();
}

void PlayViewController::loadView() {
  auto view = UIView::create();
  view->setBackgroundColor(UIAppearance::shared().barBackgroundColor());
  setView(view);
}
