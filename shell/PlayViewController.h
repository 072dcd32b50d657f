#pragma once
// FIXME: stand-in for the playback panel until the playback screens land; it keeps the three mode
// flags that the main container resets. The real panel replaces this file.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIViewController.h"

class EffectViewController;

class PlayViewController : public UIViewController {
 public:
  // The peek screen while it is on screen, held weakly; the real panel hands it the player's
  // level at each status update (EffectViewController::setEffectValue).
  std::shared_ptr<EffectViewController> effectViewController() const { return effectViewController_.lock(); }
  void setEffectViewController(std::weak_ptr<EffectViewController> controller) {
    effectViewController_ = std::move(controller);
  }
  void setIsTrimming(bool trimming);
  void setIsSplit(bool split) { isSplit_ = split; }
  void setIsAbRepeat(bool abRepeat);
  bool isTrimming() const { return isTrimming_; }
  bool isSplit() const { return isSplit_; }
  bool isAbRepeat() const { return isAbRepeat_; }

  void loadView() override;

 private:
  bool isTrimming_ = false;
  bool isSplit_ = false;
  bool isAbRepeat_ = false;
  std::weak_ptr<EffectViewController> effectViewController_;
};
