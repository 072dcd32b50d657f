#pragma once
// The asset-writer settings the editor's output formats share: the format id, rate, channels and
// channel layout of every output, and the integer PCM keys of AIFF and WAV.
#include <cstdint>

#include "platform/media/AVAudioSettings.h"

inline AVAudioSettings editorAudioSettings(AudioFormatID format, double rate, uint32_t channels) {
  return {{AVFormatIDKey, int64_t(format)},
          {AVSampleRateKey, double(float(rate))},
          {AVNumberOfChannelsKey, int64_t(channels)},
          {AVChannelLayoutKey, channelLayoutData(channels == 1 ? kAudioChannelLayoutTag_Mono : kAudioChannelLayoutTag_Stereo)}};
}

inline AVAudioSettings editorPCMSettings(double rate, uint32_t channels, int16_t bits, bool bigEndian) {
  AVAudioSettings s = editorAudioSettings(kAudioFormatLinearPCM, rate, channels);
  s[AVLinearPCMBitDepthKey] = int64_t(bits);
  s[AVLinearPCMIsBigEndianKey] = bigEndian;
  s[AVLinearPCMIsFloatKey] = false;
  s[AVLinearPCMIsNonInterleaved] = false;
  return s;
}

// 16, 24 and 32 bits stay; any other depth becomes 32.
inline void keepBitDepthOr32(int16_t& bits) {
  if (bits != 16 && bits != 24 && bits != 32) bits = 32;
}
