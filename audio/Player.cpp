/*
 * Delegate notifications. Each holds a strong reference to the player, so the delegate may drop
 * its own reference during the call.
 */
#include "audio/Player.h"

void Player::notifyFinished(bool successfully) {
  auto protector = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->playerDidFinishPlaying(this, successfully);
}

void Player::notifyOutputFailed() {
  auto protector = shared_from_this();
  setPlaying(false);
  if (auto delegate = delegate_.lock()) delegate->playerOutputDidFail(this);
}
