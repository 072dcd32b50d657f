#pragma once
// FIXME: stand-in for the playback panel until the playback screens land; it keeps the three mode
// flags that the main container resets. The real panel replaces this file.
//
// Main thread only.
#include <memory>

#include "platform/uikit/UIViewController.h"
#include "screens/PlayViewControllerDelegate.h"

class PlayViewController : public UIViewController {
 public:
  void setIsTrimming(bool trimming);
  void setIsSplit(bool split) { isSplit_ = split; }
  void setIsAbRepeat(bool abRepeat);
  bool isTrimming() const { return isTrimming_; }
  bool isSplit() const { return isSplit_; }
  bool isAbRepeat() const { return isAbRepeat_; }
  // The list on screen; held weakly.
  std::shared_ptr<PlayViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<PlayViewControllerDelegate>& delegate) { delegate_ = delegate; }

  void loadView() override;

 private:
  bool isTrimming_ = false;
  bool isSplit_ = false;
  bool isAbRepeat_ = false;
  std::weak_ptr<PlayViewControllerDelegate> delegate_;
};
