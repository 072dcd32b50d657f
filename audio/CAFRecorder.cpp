/*
 * Sets the CAF stream format: Apple Lossless, 4096-frame packets, at the recorder's rate and
 * channels.
 */
#include "audio/CAFRecorder.h"

void CAFRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatAppleLossless;
  f.mFormatFlags = kAppleLosslessFormatFlag_32BitSourceData;
  f.mFramesPerPacket = 4096;
  f.mChannelsPerFrame = inputNumberOfChannels();
}
