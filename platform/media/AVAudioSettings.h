#pragma once
// The keys, file types and media types of the asset readers and writers. Settings are a property
// list dictionary: numbers for ids, rates, counts and depths, bools for flags, data for the
// channel layout (the 32 bytes of an AudioChannelLayout).
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/foundation/PlistValue.h"
#include "platform/media/CoreAudioTypes.h"

using AVAudioSettings = PlistDictionary;
using AVMediaKind = std::string;
using AVFileType = std::string;

inline const AVMediaKind AVMediaTypeAudio = "soun";
inline const AVMediaKind AVMediaTypeVideo = "vide";

inline const AVFileType AVFileTypeAppleM4A = "com.apple.m4a-audio";
inline const AVFileType AVFileTypeMPEG4 = "public.mpeg-4";
inline const AVFileType AVFileTypeCoreAudioFormat = "com.apple.coreaudio-format";
inline const AVFileType AVFileTypeAIFC = "public.aifc-audio";
inline const AVFileType AVFileTypeAIFF = "public.aiff-audio";
inline const AVFileType AVFileTypeWAVE = "com.microsoft.waveform-audio";
// A raw AAC stream of ADTS frames (written only).
inline const AVFileType AVFileTypeADTS = "public.aac-audio";

inline const std::string AVFormatIDKey = "AVFormatIDKey";
inline const std::string AVSampleRateKey = "AVSampleRateKey";
inline const std::string AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline const std::string AVChannelLayoutKey = "AVChannelLayoutKey";
inline const std::string AVEncoderBitDepthHintKey = "AVEncoderBitDepthHintKey";
inline const std::string AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline const std::string AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline const std::string AVLinearPCMIsBigEndianKey = "AVLinearPCMIsBigEndianKey";
inline const std::string AVLinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";
inline const std::string AVLinearPCMIsNonInterleaved = "AVLinearPCMIsNonInterleaved";

using AudioChannelLayoutTag = uint32_t;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;

// One layout with room for one channel description: 32 bytes.
struct AudioChannelLayout {
  AudioChannelLayoutTag mChannelLayoutTag = 0;
  uint32_t mChannelBitmap = 0;
  uint32_t mNumberChannelDescriptions = 0;
  uint32_t mChannelLabel = 0;
  uint32_t mChannelFlags = 0;
  float mCoordinates[3] = {0, 0, 0};
};
static_assert(sizeof(AudioChannelLayout) == 32);

// The layout's bytes as a settings value.
inline PlistData channelLayoutData(AudioChannelLayoutTag tag) {
  AudioChannelLayout layout;
  layout.mChannelLayoutTag = tag;
  PlistData data(sizeof layout);
  std::memcpy(data.data(), &layout, sizeof layout);
  return data;
}
