#pragma once
// How a capture stream's audio is made to behave in tests: a source whose frames arrive late and
// say so, a delivery stalled as by a write to a slow disk. Handed to the stream when it opens
// (see PulseAudioInputDevice::setPreferredSource); a stream without hooks takes audio as the
// server sends it.

struct CaptureHooks {
  // Every piece is taken this many seconds after it arrived, its latency counted that much longer
  // (0: at once).
  double holdBackSeconds = 0;
  // The first piece handed to the callback from `stallAfterSeconds` after the stream opened on
  // waits `stallSeconds` first (a negative start: no stall).
  double stallAfterSeconds = -1;
  double stallSeconds = 0;
};
