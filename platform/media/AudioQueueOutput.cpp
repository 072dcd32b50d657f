// The output side of an audio queue: the render path (enqueued PCM to the device, through the
// time-pitch filter when the rate is not 1) and the output's open on the audio control thread.
#include "platform/media/AudioQueueObject.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioControl.h"

void AudioQueueObject::openOutputInBackground(Press asked) {
  if (outOpening_ || outDevice_->isOpen()) return;
  outOpening_ = true;
  startWhenOpen_.openBegun(asked);
  // The task keeps the queue alive until the open is done (a disposed queue's device is closed by
  // it); the budget counts from `asked`.
  AudioControl::shared().post([self = shared_from_this(), asked] { self->openOutput(asked); });
}

void AudioQueueObject::dropPendingStart() {
  startWhenOpen_.cancel();
  setRunning(false);
  clearMeters();
}

void AudioQueueObject::openOutput(Press asked) {
  // No lock of the queue's is held while the server is waited for: no owner call touches the
  // device meanwhile (outOpening_).
  outDevice_->setOpenSeconds(startWhenOpen_.secondsLeft(asked, std::chrono::steady_clock::now()));
  const bool opened = outDevice_->open(format_.mSampleRate, format_.mChannelsPerFrame,
                                       [this](float* out, size_t n) { return render(out, n); });
  if (!opened) NSLog("Audio queue: the output could not be opened");
  std::lock_guard control(controlMutex_);
  std::unique_lock lock(mutex_);
  outOpening_ = false;
  if (disposed()) {
    lock.unlock();
    closeDevice();
    return;
  }
  switch (startWhenOpen_.ended(opened, std::chrono::steady_clock::now())) {
    case StartWhenOpen::Next::Nothing: return;
    case StartWhenOpen::Next::Start: {
      // Device calls are never made under mutex_; the control lock keeps owner calls out.
      lock.unlock();
      const bool started = outDevice_->start();
      lock.lock();
      if (started) return;
      NSLog("Audio queue: the output could not be started");
      break;
    }
    case StartWhenOpen::Next::Retry:
      // The open that gave up was begun at the Prime, before the Start.
      openOutputInBackground(startWhenOpen_.retryFrom());
      return;
    case StartWhenOpen::Next::Fail: break;
  }
  // The Start that waited for this open cannot play: the queue stops and its owner hears it.
  setRunning(false);
  clearMeters();
  tellRunning();
}

// Output: converts queued PCM into float frames, returning buffers as they are used up.
size_t AudioQueueObject::readSource(float* out, size_t frames) {
  const uint32_t ch = format_.mChannelsPerFrame;
  const uint32_t frameBytes = format_.mBytesPerFrame;
  const bool isFloat = format_.mFormatFlags & kAudioFormatFlagIsFloat;
  const bool big = format_.mFormatFlags & kAudioFormatFlagIsBigEndian;
  const uint32_t sampleBytes = format_.mBitsPerChannel / 8;
  size_t written = 0;
  while (written < frames && !enqueued_.empty()) {
    BufferStorage* s = enqueued_.front();
    AudioQueueBuffer& b = s->buffer;
    const uint8_t* data = static_cast<const uint8_t*>(b.mAudioData);
    size_t availableFrames = (b.mAudioDataByteSize - playOffset_) / frameBytes;
    size_t take = std::min(availableFrames, frames - written);
    for (size_t i = 0; i < take * ch; ++i) {
      const uint8_t* p = data + playOffset_ + i * sampleBytes;
      uint32_t raw = 0;
      for (uint32_t k = 0; k < sampleBytes; ++k) raw |= uint32_t(p[k]) << (big ? (sampleBytes - 1 - k) * 8 : k * 8);
      float v;
      if (isFloat) v = std::bit_cast<float>(raw);
      else if (sampleBytes == 2) v = float(int16_t(raw)) / 32768.0f;
      else v = float(double(int32_t(raw)) / 2147483648.0);
      out[written * ch + i] = v;
    }
    written += take;
    playOffset_ += take * frameBytes;
    sampleTime_ += double(take);
    if (playOffset_ + frameBytes > b.mAudioDataByteSize) {
      enqueued_.pop_front();
      s->enqueued = false;
      playOffset_ = 0;
      if (outputCallback) outputCallback(userData, ref, &b);
    }
  }
  return written;
}

size_t AudioQueueObject::render(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  if (!running()) return 0;
  const uint32_t ch = format_.mChannelsPerFrame;
  size_t produced = 0;
  double rate = timePitch_ ? std::clamp(double(playRate_), 0.5, 2.0) : 1.0;
  if (std::fabs(rate - 1.0) < 1e-6) {
    if (tempo_.isOpen()) {  // play out what the filter still holds from a rate change
      tempo_.drain();
      produced = tempo_.pull(out, frames);
      if (tempo_.pendingOutput() == 0 && produced < frames) tempo_.close();
    }
    produced += readSource(out + produced * ch, frames - produced);
  } else {
    if (!tempo_.isOpen() || std::fabs(tempo_.rate() - rate) > 1e-6) {
      if (!tempo_.open(format_.mSampleRate, ch, rate)) return readSource(out, frames);
    }
    size_t chunk = scratch_.size() / ch;
    for (int guard = 0; produced < frames && guard < 64; ++guard) {
      produced += tempo_.pull(out + produced * ch, frames - produced);
      if (produced >= frames) break;
      size_t n = readSource(scratch_.data(), chunk);
      if (n == 0) {
        tempo_.drain();  // source dry: let the filter give out its tail
        produced += tempo_.pull(out + produced * ch, frames - produced);
        break;
      }
      tempo_.push(scratch_.data(), n);
    }
  }
  if (volume_ != 1.0f)
    for (size_t i = 0; i < produced * ch; ++i) out[i] *= volume_;
  measure(out, produced, ch);
  if (produced == 0) {
    clearMeters();
    if (run_ == Run::Draining && enqueued_.empty()) run_ = Run::Stopped;  // the device idles until Start or Dispose
  }
  return produced;
}
