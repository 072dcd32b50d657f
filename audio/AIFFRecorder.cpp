/*
 * Describes packed big-endian signed 32-bit PCM for the Recorder base, one frame per packet, at
 * the input's sample rate and channel count.
 */
#include "audio/AIFFRecorder.h"

void AIFFRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kLinearPCMFormatFlagIsBigEndian | kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  f.mBytesPerPacket = bytesPerFrame();
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = bytesPerFrame();
  f.mChannelsPerFrame = inputNumberOfChannels();
  f.mBitsPerChannel = 32;
}
