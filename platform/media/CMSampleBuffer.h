#pragma once
// A buffer of interleaved linear PCM with its stream description and presentation time, as the
// asset reader hands it out and the asset writer takes it. The bytes are one contiguous block.
//
// Threads: one owner at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/CMTime.h"
#include "platform/media/CoreAudioTypes.h"

struct CMSampleBuffer {
  AudioStreamBasicDescription format;
  CMTime presentationTimeStamp = kCMTimeZero;
  int64_t numSamples = 0;  // frames
  std::vector<uint8_t> data;
};
using CMSampleBufferRef = std::shared_ptr<CMSampleBuffer>;

// A buffer holding a copy of `bytes` (whole frames of `format`, which must be linear PCM with a
// bytes-per-frame value); null when the description or the length does not fit.
CMSampleBufferRef CMSampleBufferCreate(const void* bytes, size_t length, const AudioStreamBasicDescription& format,
                                       CMTime presentationTimeStamp);

inline CMTime CMSampleBufferGetOutputPresentationTimeStamp(const CMSampleBufferRef& buffer) {
  return buffer ? buffer->presentationTimeStamp : kCMTimeInvalid;
}
inline int64_t CMSampleBufferGetNumSamples(const CMSampleBufferRef& buffer) { return buffer ? buffer->numSamples : 0; }
