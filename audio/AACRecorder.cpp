/*
 * Describes the AAC-LC stream the Recorder base writes: the input's rate and channels, 1024 frames
 * per packet.
 */
#include "audio/AACRecorder.h"

void AACRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatMPEG4AAC;
  f.mFormatFlags = kMPEG4Object_AAC_LC;
  f.mFramesPerPacket = 1024;
  f.mChannelsPerFrame = inputNumberOfChannels();
}
