#pragma once
// The remote commands the desktop's media keys and controls send. An in-process model: tests and
// the application deliver commands with MPRemoteCommand::send; MprisPublisher feeds it from the
// session bus when one exists.
//
// Threads: main thread.
#include "platform/media/MPRemoteCommand.h"

class MPRemoteCommandCenter {
 public:
  static MPRemoteCommandCenter& sharedCommandCenter();

  MPRemoteCommand& playCommand() { return play_; }
  MPRemoteCommand& pauseCommand() { return pause_; }
  MPRemoteCommand& togglePlayPauseCommand() { return toggle_; }
  MPRemoteCommand& stopCommand() { return stop_; }
  MPRemoteCommand& nextTrackCommand() { return next_; }
  MPRemoteCommand& previousTrackCommand() { return previous_; }
  MPRemoteCommand& skipForwardCommand() { return skipForward_; }
  MPRemoteCommand& skipBackwardCommand() { return skipBackward_; }
  MPRemoteCommand& seekForwardCommand() { return seekForward_; }
  MPRemoteCommand& seekBackwardCommand() { return seekBackward_; }
  MPRemoteCommand& changePlaybackPositionCommand() { return position_; }
  // Whether the centre offers changePlaybackPositionCommand (it always does here).
  bool offersChangePlaybackPosition() const { return true; }

  // Every command disabled and without targets.
  void resetForTesting();

 private:
  MPRemoteCommandCenter() = default;
  MPRemoteCommand play_{"play"}, pause_{"pause"}, toggle_{"togglePlayPause"}, stop_{"stop"}, next_{"nextTrack"},
      previous_{"previousTrack"}, skipForward_{"skipForward"}, skipBackward_{"skipBackward"},
      seekForward_{"seekForward"}, seekBackward_{"seekBackward"}, position_{"changePlaybackPosition"};
};
