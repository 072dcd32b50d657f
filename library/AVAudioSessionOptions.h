#pragma once
// The one place where the application sets the audio-session category and activates the session.
// Everything runs in the play-and-record category; only the options vary with the use (recording,
// recording over music, playback), whether the device has an earpiece receiver and the system version.
//
// Threads: main thread only.
#include "platform/media/AVAudioSession.h"

// Recording; `bluetooth` allows a hands-free Bluetooth input.
void activeRecordSession(AVAudioSession& session, bool bluetooth);
// Recording mixed with music that plays meanwhile.
void activeMusicRecordSession(AVAudioSession& session);
void activeRecordSession(AVAudioSession& session, bool bluetooth, bool isMusic);
// Playback; `receiver` plays through the earpiece receiver.
void activePlaySession(AVAudioSession& session, bool receiver);
// Sets the category with `options` unless already in force, then activates the session. Failures are
// logged and otherwise ignored: the recording or playback that follows reports its own failure.
void activeSession(AVAudioSession& session, AVAudioSessionCategoryOptions options);
