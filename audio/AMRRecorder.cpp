/*
 * Turns 8 kHz mono 16-bit capture into an AMR-NB file. subStart opens the encoder, then creates
 * the file and writes the magic. subWriteAudioBuffer cuts each buffer into 160-sample frames,
 * amplifies them and hands each to processAudioBuffer, which appends the encoded bytes; carry_
 * holds a tail between buffers. subStop encodes what carry_ still holds, then closes the file and
 * the encoder, so it must come after the last buffer.
 */
#include "audio/AMRRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/NSLog.h"

void AMRRecorder::subDataFormat(AudioStreamBasicDescription& f) {
  f.mSampleRate = 8000;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  f.mBytesPerPacket = 2;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = 2;
  f.mChannelsPerFrame = 1;
  f.mBitsPerChannel = 16;
}

std::string AMRRecorder::subStart() {
  // If the file cannot be created, the encoder is closed again, so a failed start leaves neither
  // open.
  if (!destate_.open()) return "the AMR encoder could not be opened";
  if (int error = hw_.create(recordURL())) {
    destate_.close();
    return std::strerror(error);
  }
  // A failed magic write closes both and unlinks the file, so no headerless file is left behind.
  if (int error = hw_.write(AmrNbEncoder::kMagic, AmrNbEncoder::kMagicSize)) {
    hw_.close();
    destate_.close();
    ::unlink(recordURL().c_str());
    return std::strerror(error);
  }
  // Without this, a tail left from an earlier take would open this take's first frame.
  carryCount_ = 0;
  return "";
}

void AMRRecorder::processAudioBuffer(const int16_t* frame) {
  int n = destate_.encodeFrame(frame, amrbuf_);
  // When the encoder yields no bytes, the frame is dropped without writing.
  if (n <= 0) return;
  if (int error = hw_.write(amrbuf_, static_cast<size_t>(n))) writeFailed(error);
}

void AMRRecorder::subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef, const AudioStreamPacketDescription*,
                                      uint32_t) {
  // Once hw_ is closed, whether by a crash close or a failed close, later buffers are ignored.
  if (buffer->mAudioDataByteSize == 0 || !hw_.isOpen()) return;
  auto* samples = static_cast<int16_t*>(buffer->mAudioData);
  size_t count = buffer->mAudioDataByteSize / sizeof(int16_t);
  constexpr size_t kFrame = AmrNbEncoder::kFrameSamples;
  size_t at = 0;
  if (carryCount_ > 0) {  // finish the frame the last buffer began
    // Example: carry 120, buffer 100 samples: take 40, the frame completes and is encoded, at
    // becomes 40, no whole frame fits in the remaining 60, and they become the new carry.
    size_t take = std::min(kFrame - carryCount_, count);
    std::memcpy(carry_ + carryCount_, samples, take * sizeof(int16_t));
    carryCount_ += take;
    at = take;
    // The buffer was too short to finish the frame: all of its samples went into the carry.
    if (carryCount_ < kFrame) return;
    AmrNbEncoder::doubleGain(carry_, kFrame);
    processAudioBuffer(carry_);
    carryCount_ = 0;
  }
  // Example: 512 samples from at 0 give frames at 0, 160 and 320, and at ends at 480, leaving 32.
  for (; at + kFrame <= count; at += kFrame) {
    AmrNbEncoder::doubleGain(samples + at, kFrame);
    processAudioBuffer(samples + at);
  }
  carryCount_ = count - at;
  std::memcpy(carry_, samples + at, carryCount_ * sizeof(int16_t));
}

void AMRRecorder::subStop() {
  if (carryCount_ > 0 && hw_.isOpen()) {
    // Zero padding gives the encoder its full 160 samples; the take ends in silence.
    std::fill(carry_ + carryCount_, carry_ + AmrNbEncoder::kFrameSamples, int16_t(0));
    AmrNbEncoder::doubleGain(carry_, AmrNbEncoder::kFrameSamples);
    processAudioBuffer(carry_);
    carryCount_ = 0;
  }
  if (hw_.isOpen()) {
    // A close error is reported through writeFailed like a write error.
    if (int error = hw_.close()) {
      NSLog("Could not close file");
      writeFailed(error);
    }
  }
  // The encoder is closed even when the file never opened.
  destate_.close();
}
