/*
 * Builds category options for each use and hands them to activeSession, which sets the
 * play-and-record category only when the category or the options differ, then activates the
 * session. Recording always mixes with others. The two-argument recording helpers forward to the
 * three-argument one.
 */
#include "library/AVAudioSessionOptions.h"

#include "library/Helper.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSLog.h"

void activeRecordSession(AVAudioSession& session, bool bluetooth) { activeRecordSession(session, bluetooth, false); }

void activeMusicRecordSession(AVAudioSession& session) { activeRecordSession(session, false, true); }

void activeRecordSession(AVAudioSession& session, bool bluetooth, bool isMusic) {
  AVAudioSessionCategoryOptions options = AVAudioSessionCategoryOptionMixWithOthers;
  if (Helper::shared().hasReceiver()) options |= AVAudioSessionCategoryOptionDefaultToSpeaker;
  if (bluetooth) options |= AVAudioSessionCategoryOptionAllowBluetooth;
  // On system 10 and later, recording that is not over music adds AirPlay, and A2DP only when
  // hands-free Bluetooth was not asked for.
  if (!isMusic && Helper::shared().osVersion() >= 10.0f) {
    options |= AVAudioSessionCategoryOptionAllowAirPlay;
    if (!bluetooth) options |= AVAudioSessionCategoryOptionAllowBluetoothA2DP;
  }
  activeSession(session, options);
}

void activePlaySession(AVAudioSession& session, bool receiver) {
  AVAudioSessionCategoryOptions options = 0;
  // Playback through the receiver passes no options at all.
  if (!receiver) {
    if (Helper::shared().hasReceiver()) options |= AVAudioSessionCategoryOptionDefaultToSpeaker;
    if (Helper::shared().osVersion() >= 10.0f)
      options |= AVAudioSessionCategoryOptionAllowBluetoothA2DP | AVAudioSessionCategoryOptionAllowAirPlay;
  }
  activeSession(session, options);
}

void activeSession(AVAudioSession& session, AVAudioSessionCategoryOptions options) {
  // The exact option set must match: any extra or missing bit sets the category again. Activation
  // is tried even when setting the category failed.
  bool inForce = fixedIsEqualToString(session.category(), AVAudioSessionCategoryPlayAndRecord) &&
                 session.categoryOptions() == options;
  std::string error;
  if (!inForce && !session.setCategory(AVAudioSessionCategoryPlayAndRecord, options, &error)) NSLog("%@", error);
  if (!session.setActive(true, &error)) NSLog("%@", error);
}
