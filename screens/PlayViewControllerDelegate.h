#pragma once
// What the playback panel tells the list on screen: the action-bar taps, the current item's changes,
// the close button, and (through PlayerCneterDelegate) every player event after the panel handled
// it. The four panel methods are required; the player events keep their empty defaults.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "audio/PlayerCneterDelegate.h"

class PlayViewController;
class RecordItem;

// The action-bar buttons, as reported with playingItem.
enum PlayViewAction : uint64_t {
  PlayViewActionShare = 0,
  PlayViewActionRename = 1,
  PlayViewActionOperate = 2,
  PlayViewActionTrash = 3,
  PlayViewActionUp = 4,
  PlayViewActionDown = 5,
  PlayViewActionRemove = 6,
};

class PlayViewControllerDelegate : public PlayerCneterDelegate {
 public:
  // An action-bar button was tapped; `item` is the player's current item (may be null).
  virtual void playingItem(PlayViewController* controller, const std::shared_ptr<RecordItem>& item,
                           PlayViewAction action) = 0;
  // The player made another item current (after the panel showed it).
  virtual void playingItemDidChange(PlayViewController* controller, const std::shared_ptr<RecordItem>& item) = 0;
  // Something the item's row shows changed: it was marked read, or its duration was corrected.
  virtual void playingItemNeedReload(PlayViewController* controller, const std::shared_ptr<RecordItem>& item) = 0;
  // The close button was tapped; the main container hides the panel next.
  virtual void playViewControllerWillHide(PlayViewController* controller) = 0;
};
