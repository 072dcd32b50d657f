#include "platform/media/PulseAudioDevices.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

#include "platform/foundation/NSLog.h"

namespace {
std::mutex gPreferredMutex;
std::string gPreferredSource;
}  // namespace

bool PulseAudioStream::open(double sampleRate, uint32_t channels, const std::string& device,
                            std::function<void(float*, size_t)> work) {
  close();
  if (sampleRate <= 0 || channels == 0 || channels > 32) return false;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<uint32_t>(sampleRate);
  spec.channels = static_cast<uint8_t>(channels);
  fragment_ = AudioDevice::fragmentFramesFor(sampleRate);
  uint32_t fragmentBytes = static_cast<uint32_t>(fragment_ * channels * sizeof(float));
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.tlength = fragmentBytes * 4;  // about 40 ms of playback latency
  attr.fragsize = fragmentBytes;
  int error = 0;
  bool capture = direction_ == Direction::Capture;
  stream_ = pa_simple_new(nullptr, "Murmelio", capture ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
                          device.empty() ? nullptr : device.c_str(), capture ? "Recording" : "Playback",
                          &spec, nullptr, &attr, &error);
  if (!stream_) {
    NSLog("PulseAudio: could not open the %@ stream: %@", capture ? "capture" : "playback",
          pa_strerror(error));
    return false;
  }
  rate_ = sampleRate;
  channels_ = channels;
  work_ = std::move(work);
  buffer_.assign(fragment_ * channels, 0.0f);
  closing_ = false;
  running_ = false;
  thread_ = std::thread([this] { loop(); });
  return true;
}

bool PulseAudioStream::start() {
  if (!stream_) return false;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  cv_.notify_all();
  return true;
}

void PulseAudioStream::halt(bool flush) {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    flushPending_ = flushPending_ || flush || direction_ == Direction::Capture;
  }
  // Wait for a callback in progress; the loop checks running_ before the next one.
  std::lock_guard work(workMutex_);
}

void PulseAudioStream::pause() { halt(false); }

void PulseAudioStream::stop() { halt(true); }

void PulseAudioStream::close() {
  if (!stream_) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  pa_simple_free(stream_);
  stream_ = nullptr;
}

void PulseAudioStream::loop() {
  const size_t bytes = buffer_.size() * sizeof(float);
  for (;;) {
    bool flush = false;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return running_ || closing_; });
      if (closing_) return;
      flush = flushPending_;
      flushPending_ = false;
    }
    int error = 0;
    // Captured audio that waited in the server while paused is stale; queued playback after a
    // stop is dropped.
    if (flush) pa_simple_flush(stream_, &error);
    std::lock_guard work(workMutex_);
    if (!running_) continue;
    if (direction_ == Direction::Capture) {
      if (pa_simple_read(stream_, buffer_.data(), bytes, &error) < 0) {
        NSLog("PulseAudio: capture failed: %@", pa_strerror(error));
        running_ = false;
        continue;
      }
      if (running_) work_(buffer_.data(), fragment_);
    } else {
      work_(buffer_.data(), fragment_);
      if (pa_simple_write(stream_, buffer_.data(), bytes, &error) < 0) {
        NSLog("PulseAudio: playback failed: %@", pa_strerror(error));
        running_ = false;
      }
    }
  }
}

void PulseAudioInputDevice::setPreferredSource(const std::string& name) {
  std::lock_guard lock(gPreferredMutex);
  gPreferredSource = name;
}

std::string PulseAudioInputDevice::preferredSource() {
  std::lock_guard lock(gPreferredMutex);
  return gPreferredSource;
}

bool PulseAudioInputDevice::open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) {
  if (!capture) return false;
  stream_.close();  // its thread may be calling the old callback
  capture_ = std::move(capture);
  return stream_.open(sampleRate, channels, preferredSource(),
                      [this](float* samples, size_t frames) { capture_(samples, frames); });
}

bool PulseAudioOutputDevice::open(double sampleRate, uint32_t channels, AudioRenderCallback render) {
  if (!render) return false;
  stream_.close();  // its thread may be calling the old callback
  render_ = std::move(render);
  rendered_ = 0;
  uint32_t ch = channels;
  return stream_.open(sampleRate, channels, "", [this, ch](float* samples, size_t frames) {
    std::fill(samples, samples + frames * ch, 0.0f);
    rendered_ += std::min(frames, render_(samples, frames));
  });
}
