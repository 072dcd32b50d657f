#pragma once
// What the shared player tells its delegate (the playback panel). Every method is optional and
// runs on the main thread.
#include <string>

class PlayerBase;

class PlayerCneterDelegate {
 public:
  virtual ~PlayerCneterDelegate() = default;
  // Playback started.
  virtual void playerDidPlay(PlayerBase* /*player*/) {}
  // Paused; also after an item ended without repeating, and during a stop.
  virtual void playerDidPause(PlayerBase* /*player*/) {}
  // The last step of a stop.
  virtual void playerDidStop(PlayerBase* /*player*/) {}
  // The sound output could not be opened for a play, or failed while playing: playback is paused
  // where it was heard (not an end of the item). `reason` says why, for the user.
  virtual void playerCannotPlay(PlayerBase* /*player*/, const std::string& /*reason*/) {}
  // An item ended and nothing follows.
  virtual void playerDidFinishPlaying(PlayerBase* /*player*/) {}
  // The play queue made another item current.
  virtual void playerCurrentIndexDidChange(PlayerBase* /*player*/) {}
  // Every 0.01 s while playing, when the status timer starts and stops, after every seek, skip and
  // new player.
  virtual void playerNeedUpdateStatus(PlayerBase* /*player*/) {}
  // The sleep timer was set, ticked (each second) or ended.
  virtual void playerNeedUpdateAutoPause(PlayerBase* /*player*/) {}
};
