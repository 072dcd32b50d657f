/*
 * Wraps one LAME handle through its life: open sets it up and checks it, encode turns float frames
 * into MP3 bytes, flush drains what LAME still holds, and close frees it. open closes any earlier
 * handle first, so one object can be reopened. encode and flush give -1 while no handle is open.
 */
#include "audio/LameEncoder.h"

#include <lame/lame.h>

#include <climits>

#include "platform/foundation/NSLog.h"

bool LameEncoder::open(int sampleRate, int channels, int kbps) {
  close();
  // Only 1 or 2 channels pass this check, so channels_ later selects exactly one of the two encode
  // calls.
  if (channels < 1 || channels > 2 || sampleRate <= 0) {
    NSLog("Could not start the MP3 encoder: %@ channels at %@ Hz", channels, sampleRate);
    return false;
  }
  gf_ = lame_init();
  if (!gf_) {
    NSLog("Could not start the MP3 encoder");
    return false;
  }
  lame_set_quality(gf_, 7);
  lame_set_num_channels(gf_, channels);
  lame_set_mode(gf_, channels >= 2 ? STEREO : MONO);
  lame_set_in_samplerate(gf_, sampleRate);
  lame_set_out_samplerate(gf_, sampleRate);
  lame_set_brate(gf_, kbps);
  // The handle is freed when LAME refuses the parameters, so isOpen() stays false.
  if (lame_init_params(gf_) < 0) {
    NSLog("Could not start the MP3 encoder: %@ channels at %@ Hz", channels, sampleRate);
    lame_close(gf_);
    gf_ = nullptr;
    return false;
  }
  channels_ = channels;
  return true;
}

int LameEncoder::encode(const float* samples, size_t frames, uint8_t* out, size_t outSize) {
  if (!gf_) return -1;
  if (frames == 0) return 0;
  // LAME takes int counts, so larger sizes could not be passed through the casts below.
  if (frames > INT_MAX || outSize > INT_MAX) return -1;
  int n = channels_ == 1
              ? lame_encode_buffer_ieee_float(gf_, samples, nullptr, static_cast<int>(frames), out,
                                              static_cast<int>(outSize))
              : lame_encode_buffer_interleaved_ieee_float(gf_, samples, static_cast<int>(frames), out,
                                                          static_cast<int>(outSize));
  return n < 0 ? -1 : n;
}

int LameEncoder::flush(uint8_t* out, size_t outSize) {
  if (!gf_) return -1;
  int n = lame_encode_flush(gf_, out, static_cast<int>(outSize > INT_MAX ? INT_MAX : outSize));
  return n < 0 ? -1 : n;
}

void LameEncoder::close() {
  if (gf_) lame_close(gf_);
  gf_ = nullptr;
  channels_ = 0;
}
