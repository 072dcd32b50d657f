#include "platform/media/PulseAudioDevices.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/SignalStack.h"

namespace {
std::mutex gPreferredMutex;
std::string gPreferredSource;
std::atomic<uint64_t> gFramesReceived{0};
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
  SignalStack::ensureForThisThread();  // a crash here still closes the take
  pthread_setname_np(pthread_self(), direction_ == Direction::Capture ? "audio-in" : "audio-out");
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

// --- Capture ---

struct PulseAudioCapture::Reader {
  pa_simple* stream = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<float> ring;  // interleaved samples
  size_t head = 0;          // index of the oldest sample
  size_t count = 0;         // samples held
  size_t chunkSamples = 0;  // one read: one piece
  uint32_t channels = 1;
  bool running = false;     // reads wanted
  bool closing = false;
  bool flush = false;        // drop what the server holds before the next read
  uint64_t generation = 0;   // bumped by every halt: a read that spans one is dropped
  size_t lost = 0;           // samples the full ring pushed out since the last halt

  // Appends; when full, the oldest audio goes (and is counted as lost).
  void push(const float* samples, size_t n) {
    const size_t size = ring.size();
    if (n > size) {  // only the newest ring's worth can stay
      lost += n - size;
      samples += n - size;
      n = size;
    }
    const size_t overflow = count + n > size ? count + n - size : 0;
    if (overflow > 0) {
      head = (head + overflow) % size;
      count -= overflow;
      lost += overflow;
    }
    size_t at = (head + count) % size;
    const size_t first = std::min(n, size - at);
    std::copy_n(samples, first, ring.data() + at);
    std::copy_n(samples + first, n - first, ring.data());
    count += n;
  }
  size_t pop(float* out, size_t n) {
    n = std::min(n, count);
    const size_t first = std::min(n, ring.size() - head);
    std::copy_n(ring.data() + head, first, out);
    std::copy_n(ring.data(), n - first, out + first);
    head = (head + n) % ring.size();
    count -= n;
    return n;
  }
};

namespace {

// The reader thread: blocks on the server, one piece a read, into the ring. It owns the stream
// once the device closed and frees it when its last read returns.
void readerLoop(std::shared_ptr<PulseAudioCapture::Reader> r) {
  SignalStack::ensureForThisThread();
  pthread_setname_np(pthread_self(), "audio-in-read");
  std::vector<float> chunk(r->chunkSamples);
  for (;;) {
    uint64_t generation = 0;
    bool flush = false;
    {
      std::unique_lock lock(r->mutex);
      r->cv.wait(lock, [&] { return r->running || r->closing; });
      if (r->closing) break;
      generation = r->generation;
      flush = r->flush;
      r->flush = false;
    }
    int error = 0;
    // Audio that waited in the server while paused or stopped is stale.
    if (flush) pa_simple_flush(r->stream, &error);
    if (pa_simple_read(r->stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
      NSLog("PulseAudio: capture failed: %@", pa_strerror(error));
      std::lock_guard lock(r->mutex);
      r->running = false;
      continue;
    }
    std::lock_guard lock(r->mutex);
    if (r->running && r->generation == generation) {
      r->push(chunk.data(), chunk.size());
      gFramesReceived += chunk.size() / r->channels;
    }
  }
  pa_simple_free(r->stream);
}

}  // namespace

bool PulseAudioCapture::open(double sampleRate, uint32_t channels, const std::string& device,
                             std::function<void(float*, size_t)> work) {
  close();
  if (sampleRate <= 0 || channels == 0 || channels > 32) return false;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<uint32_t>(sampleRate);
  spec.channels = static_cast<uint8_t>(channels);
  fragment_ = std::max<size_t>(1, static_cast<size_t>(sampleRate * kPieceSeconds));
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.tlength = uint32_t(-1);
  // The server sends a piece at a time: one wake-up of the stream's thread and of the reader per
  // piece rather than per 10 ms.
  attr.fragsize = static_cast<uint32_t>(fragment_ * channels * sizeof(float));
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Murmelio", PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                                    "Recording", &spec, nullptr, &attr, &error);
  if (!stream) {
    NSLog("PulseAudio: could not open the capture stream: %@", pa_strerror(error));
    return false;
  }
  rate_ = sampleRate;
  channels_ = channels;
  work_ = std::move(work);
  buffer_.assign(fragment_ * channels, 0.0f);
  reader_ = std::make_shared<Reader>();
  reader_->stream = stream;
  reader_->chunkSamples = fragment_ * channels;
  reader_->channels = channels;
  // Room for the longest block a source hands over at once (its latency, 2 s at most) and for
  // seconds of a delivery thread that a loaded machine did not run.
  reader_->ring.assign(static_cast<size_t>(sampleRate * kRingSeconds) * channels, 0.0f);
  std::thread(readerLoop, reader_).detach();
  {
    std::lock_guard lock(mutex_);
    closing_ = false;
    running_ = false;
  }
  thread_ = std::thread([this] { deliverLoop(); });
  return true;
}

bool PulseAudioCapture::start() {
  if (!reader_) return false;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->running = true;
  }
  reader_->cv.notify_all();
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  cv_.notify_all();
  return true;
}

uint64_t PulseAudioCapture::framesReceived() { return gFramesReceived.load(); }

void PulseAudioCapture::halt() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  cv_.notify_all();
  if (!reader_) return;
  {
    // From here no read lands in the ring: one that returns later belongs to after the halt.
    std::lock_guard lock(reader_->mutex);
    reader_->running = false;
    reader_->flush = true;
    ++reader_->generation;
  }
  // Wait for a callback in progress (the delivery loop checks running_ before the next one), then
  // hand over everything the server delivered before the halt: the paced delivery may hold back a
  // source's block or the backlog of a delivery thread that ran late, and all of it was recorded.
  std::lock_guard work(workMutex_);
  size_t lost = 0;
  for (;;) {
    size_t got = 0;
    {
      std::lock_guard lock(reader_->mutex);
      got = reader_->pop(buffer_.data(), fragment_ * channels_) / channels_;
      if (got == 0) {
        lost = reader_->lost / channels_;
        reader_->lost = 0;
        reader_->count = 0;
        break;
      }
    }
    work_(buffer_.data(), got);
  }
  if (lost > 0) NSLog("PulseAudio: %@ captured frames were lost: the delivery thread did not run for seconds", lost);
}

void PulseAudioCapture::close() {
  if (!reader_) return;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->closing = true;
    reader_->running = false;
  }
  reader_->cv.notify_all();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  reader_.reset();  // the reader frees the stream when its read returns
}

// Every piece period, hands the ring's audio to the callback: as much as the clock allows
// since the last tick (a source that hands over seconds at once is not played out faster than
// real time), as much as there is. The allowance runs 0.2% ahead of the clock, so a device whose
// crystal is a little fast (usually well under 0.05%) never builds up a backlog in the ring.
void PulseAudioCapture::deliverLoop() {
  SignalStack::ensureForThisThread();  // the capture callback writes the take here
  pthread_setname_np(pthread_self(), "audio-in");
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(fragment_) / rate_));
  // A delivery thread that ran late catches up with everything the clock allowed meanwhile.
  const double maxBudget = rate_ * kRingSeconds;
  const double allowedRate = rate_ * 1.002;
  double budget = 0;  // frames the clock allows that were not delivered yet
  Clock::time_point last = Clock::now();
  Clock::time_point next = last + period;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!running_ && !closing_) {
        cv_.wait(lock, [&] { return running_ || closing_; });
        last = Clock::now();  // resumed: the clock counts from here
        next = last + period;
        budget = 0;
      }
      if (closing_) return;
      cv_.wait_until(lock, next, [&] { return closing_ || !running_; });
      if (closing_) return;
      if (!running_) continue;
    }
    const Clock::time_point now = Clock::now();
    next += period;
    if (next < now) next = now + period;  // behind: no burst of ticks
    budget = std::min(maxBudget, budget + std::chrono::duration<double>(now - last).count() * allowedRate);
    last = now;
    std::lock_guard work(workMutex_);
    if (!running_) continue;
    while (budget >= 1) {
      size_t want = std::min(fragment_, static_cast<size_t>(budget));
      size_t got = 0;
      {
        std::lock_guard lock(reader_->mutex);
        got = reader_->pop(buffer_.data(), want * channels_) / channels_;
      }
      if (got == 0) break;
      work_(buffer_.data(), got);
      budget -= double(got);
    }
  }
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
