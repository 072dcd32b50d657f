/*
 * Holds the one shared command centre, which owns all of its commands for the life of the process.
 */
#include "platform/media/MPRemoteCommandCenter.h"

MPRemoteCommandCenter& MPRemoteCommandCenter::sharedCommandCenter() {
  static MPRemoteCommandCenter center;
  return center;
}

void MPRemoteCommandCenter::resetForTesting() {
  for (MPRemoteCommand* c : {&play_, &pause_, &toggle_, &stop_, &next_, &previous_, &skipForward_, &skipBackward_,
                             &seekForward_, &seekBackward_, &position_}) {
    // Disabling posts the enabled-change notification for each command that was enabled.
    c->setEnabled(false);
    c->removeTarget(nullptr);
  }
}
