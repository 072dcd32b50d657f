#include "audio/MP3Recorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/ID3Tags.h"
#include "platform/foundation/NSLog.h"

void MP3Recorder::subDataFormat(AudioStreamBasicDescription& f) {
  // LAME encodes at most two channels; a wider input is captured as its first two.
  uint32_t channels = std::min<uint32_t>(inputNumberOfChannels(), 2);
  f.mSampleRate = sampleRate();
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagIsFloat;
  f.mBytesPerPacket = channels * 4;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = channels * 4;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = 32;
}

std::string MP3Recorder::subStart() {
  if (int error = hw_.create(recordURL())) return std::strerror(error);
  mp3buf_ = std::make_unique<uint8_t[]>(LameEncoder::kOutputBufferSize);
  if (!gf1_.open(static_cast<int>(sampleRate()), static_cast<int>(dataFormat().mChannelsPerFrame))) {
    hw_.close();
    ::unlink(recordURL().c_str());
    return "the MP3 encoder does not take this input format";
  }
  return "";
}

void MP3Recorder::subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef, const AudioStreamPacketDescription*,
                                      uint32_t) {
  uint32_t bytesPerFrame = dataFormat().mBytesPerFrame;
  size_t frames = bytesPerFrame ? buffer->mAudioDataByteSize / bytesPerFrame : 0;
  // stop() marks the take stopped before the queue hands over its last, partial buffer: that
  // buffer is still encoded. Only a closed file (the crash hook closed it) ends the writing.
  if (frames == 0 || !hw_.isOpen()) return;
  bool idle = false;
  if (!encoding_.compare_exchange_strong(idle, true)) return;  // the crash hook owns the encoder
  int n = gf1_.encode(static_cast<const float*>(buffer->mAudioData), frames, mp3buf_.get(),
                      LameEncoder::kOutputBufferSize);
  int error = n > 0 ? hw_.write(mp3buf_.get(), static_cast<size_t>(n)) : 0;
  encoding_ = false;
  if (error) writeFailed(error);
}

void MP3Recorder::closeFile() {
  if (mp3buf_) {
    bool idle = false;
    if (encoding_.compare_exchange_strong(idle, true)) {
      int n = gf1_.flush(mp3buf_.get(), LameEncoder::kOutputBufferSize);
      if (n > 0) {
        if (int error = hw_.write(mp3buf_.get(), static_cast<size_t>(n))) writeFailed(error);
      }
      encoding_ = false;
    }
  }
  if (hw_.isOpen()) {
    if (int error = hw_.close()) {
      NSLog("Could not close file");
      writeFailed(error);
    }
  }
}

void MP3Recorder::subStop() {
  bool hadFile = hw_.isOpen();
  closeFile();
  gf1_.close();
  if (hadFile) ID3Tags::shared().updateMp3Tags(recordURL());
}

void MP3Recorder::onCrash() {
  if (isStopedFlag().exchange(true)) return;
  runFlag() = 0;
  // Flushing LAME is not async-signal-safe (it may allocate): only the descriptor is closed.
  hw_.close();
}
