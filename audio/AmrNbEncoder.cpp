/*
 * Wraps one opencore-amr encoder state. open replaces any earlier state, encodeFrame turns a bad
 * byte count into -1, close frees the state, and doubleGain amplifies PCM before encoding.
 */
#include "audio/AmrNbEncoder.h"

#include <opencore-amrnb/interf_enc.h>

#include "platform/foundation/NSLog.h"

bool AmrNbEncoder::open() {
  close();
  state_ = Encoder_Interface_init(0);
  if (!state_) NSLog("Could not start the AMR encoder");
  return state_ != nullptr;
}

int AmrNbEncoder::encodeFrame(const int16_t* samples, uint8_t* out) {
  if (!state_) return -1;
  int n = Encoder_Interface_Encode(state_, static_cast<Mode>(mode_), samples, out, 0);
  // A count of zero or less, or one above the 32-byte room in `out`, is reported as -1, so callers
  // never write a frame of bad length.
  return (n <= 0 || n > static_cast<int>(kMaxFrameBytes)) ? -1 : n;
}

void AmrNbEncoder::close() {
  if (state_) Encoder_Interface_exit(state_);
  state_ = nullptr;
}

void AmrNbEncoder::doubleGain(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int32_t v = int32_t(samples[i]) * 2;
    samples[i] = static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
  }
}
