/*
 * Describes the capture stream as packed signed-integer PCM at the recorder's rate and channel
 * count, one frame per packet.
 */
#include "audio/WAVRecorder.h"

void WAVRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  f.mBytesPerPacket = bytesPerFrame();
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = bytesPerFrame();
  f.mChannelsPerFrame = inputNumberOfChannels();
  f.mBitsPerChannel = 32;
}
