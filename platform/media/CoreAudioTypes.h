#pragma once
// The plain audio value types shared by the audio queues, audio files, players and recorders:
// stream descriptions, packet descriptions, time stamps, format codes and the OSStatus error codes
// the media layer returns. Layouts and numeric values follow the platform the application was
// written against, so that stream descriptions filled by the recorders mean the same here.
#include <cstdint>

using OSStatus = int32_t;
using AudioFormatID = uint32_t;
using AudioFormatFlags = uint32_t;
using AudioFileTypeID = uint32_t;

// A four-character code as one big-endian 32-bit value: kFourCC("lpcm").
constexpr uint32_t kFourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// --- Format ids ---
inline constexpr AudioFormatID kAudioFormatLinearPCM = kFourCC("lpcm");
inline constexpr AudioFormatID kAudioFormatMPEG4AAC = kFourCC("aac ");
inline constexpr AudioFormatID kAudioFormatAppleLossless = kFourCC("alac");
inline constexpr AudioFormatID kAudioFormatAppleIMA4 = kFourCC("ima4");
inline constexpr AudioFormatID kAudioFormatAMR = kFourCC("samr");
inline constexpr AudioFormatID kAudioFormatMPEGLayer3 = kFourCC(".mp3");
inline constexpr AudioFormatID kAudioFormatULaw = kFourCC("ulaw");
inline constexpr AudioFormatID kAudioFormatALaw = kFourCC("alaw");

// --- Format flags ---
inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr AudioFormatFlags kAudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger;
inline constexpr AudioFormatFlags kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked;
// In the flags of an AAC description: the MPEG-4 audio object type.
inline constexpr AudioFormatFlags kMPEG4Object_AAC_LC = 2;
// In the flags of a lossless description: the bit depth of the source samples.
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_16BitSourceData = 1;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_20BitSourceData = 2;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_24BitSourceData = 3;
inline constexpr AudioFormatFlags kAppleLosslessFormatFlag_32BitSourceData = 4;

// How a stream's samples are laid out. Fields left at 0 mean "variable" or "not applicable"
// (bytes per packet 0: packets vary in size and come with packet descriptions).
struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  AudioFormatID mFormatID = 0;
  AudioFormatFlags mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};

// Where one packet of a variable-size stream lies in a buffer.
struct AudioStreamPacketDescription {
  int64_t mStartOffset = 0;
  uint32_t mVariableFramesInPacket = 0;  // 0 when the format has a fixed frames-per-packet
  uint32_t mDataByteSize = 0;
};

inline constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr uint32_t kAudioTimeStampHostTimeValid = 1u << 1;

struct AudioTimeStamp {
  double mSampleTime = 0;  // frames since the queue first started
  uint64_t mHostTime = 0;  // nanoseconds on the main loop's clock
  double mRateScalar = 1;
  uint32_t mFlags = 0;
};

// --- Error codes ---
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_UnimplementedError = -4;
inline constexpr OSStatus kAudio_FileNotFoundError = -43;
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudio_MemFullError = -108;
inline constexpr OSStatus kAudioFormatUnsupportedDataFormatError = OSStatus(kFourCC("fmt?"));

inline constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
inline constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
inline constexpr OSStatus kAudioQueueErr_DisposalPending = -66685;
inline constexpr OSStatus kAudioQueueErr_InvalidProperty = -66684;
inline constexpr OSStatus kAudioQueueErr_InvalidPropertySize = -66683;
inline constexpr OSStatus kAudioQueueErr_InvalidParameter = -66682;
inline constexpr OSStatus kAudioQueueErr_CannotStart = -66681;
inline constexpr OSStatus kAudioQueueErr_InvalidDevice = -66680;
inline constexpr OSStatus kAudioQueueErr_BufferInQueue = -66679;
inline constexpr OSStatus kAudioQueueErr_InvalidRunState = -66678;
inline constexpr OSStatus kAudioQueueErr_InvalidQueueType = -66677;
inline constexpr OSStatus kAudioQueueErr_InvalidPropertyValue = -66675;
inline constexpr OSStatus kAudioQueueErr_CodecNotFound = -66673;
inline constexpr OSStatus kAudioQueueErr_QueueInvalidated = -66671;
inline constexpr OSStatus kAudioQueueErr_EnqueueDuringReset = -66632;
