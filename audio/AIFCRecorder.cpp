/*
 * Describes IMA4 ADPCM for the Recorder base: each channel packs 64 frames into 34 bytes, so a
 * stereo packet is 68 bytes.
 */
#include "audio/AIFCRecorder.h"

void AIFCRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatAppleIMA4;
  f.mFormatFlags = 1;
  f.mBytesPerPacket = inputNumberOfChannels() * 34;
  f.mFramesPerPacket = 64;
  f.mChannelsPerFrame = inputNumberOfChannels();
}
