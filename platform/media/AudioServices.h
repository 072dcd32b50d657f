#pragma once
// System sounds: short generated tones played on a fresh output device, without blocking.
//   1000: a rising two-note chime (a file arrived)
//   1001: a short single note (a transfer finished)
// Other ids play nothing (logged once per id).
//
// Threads: call from any thread; the tone renders on the output device's delivery thread and the
// device is released on the main thread when the tone has played.
#include <cstdint>

using SystemSoundID = uint32_t;

void AudioServicesPlaySystemSound(SystemSoundID inSystemSoundID);
