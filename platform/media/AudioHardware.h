#pragma once
// Internal: the hardware format the input queue opens the input device with (the audio
// session's current sample rate and input channel count).
#include <cstdint>

struct AudioHardwareFormat {
  double sampleRate;
  uint32_t channels;
};

AudioHardwareFormat audioHardwareInputFormat();
