/*
 * Fills the AAC-LC stream format with the recorder's sample rate, the input channel count and 1024
 * frames per packet.
 */
#include "audio/M4ARecorder.h"

void M4ARecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatMPEG4AAC;
  f.mFormatFlags = kMPEG4Object_AAC_LC;
  f.mFramesPerPacket = 1024;
  f.mChannelsPerFrame = inputNumberOfChannels();
}
