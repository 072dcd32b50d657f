#include "platform/media/PulseAudioDevices.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <chrono>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/SignalStack.h"

namespace {
std::mutex gPreferredMutex;
std::string gPreferredSource;
std::atomic<uint64_t> gFramesReceived{0};

// Interleaved 32-bit float samples, as the devices render and capture them; false for a rate or a
// channel count the server cannot take.
bool floatSpec(double sampleRate, uint32_t channels, pa_sample_spec& spec) {
  if (sampleRate <= 0 || channels == 0 || channels > 32) return false;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<uint32_t>(sampleRate);
  spec.channels = static_cast<uint8_t>(channels);
  return true;
}
}  // namespace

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
  pa_sample_spec spec{};
  if (!floatSpec(sampleRate, channels, spec)) return false;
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

// --- Playback ---

namespace {

// The piece the server asks for at a time, and the whole latency asked for. The server keeps part
// of it in the sink (about (latency - 2 pieces) / 2, here 10 ms) and the rest in the stream's
// buffer; a request comes when that buffer has room for a piece, so what it still holds then is
// the time the loop thread has to answer on a loaded machine. A sink share near 0 would make the
// server itself wake every millisecond or so (it then cost about four times what we do).
constexpr double kPlaybackPieceSeconds = 0.04;
constexpr double kPlaybackLatencySeconds = 0.10;

void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

void dropOperation(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

// The loop's lock, taken unless the caller is the loop thread itself (a render callback that
// pauses or stops its own output already holds it; locking again would abort).
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace

void PulseAudioPlayback::onWrite(pa_stream*, size_t bytes, void* self) {
  static_cast<PulseAudioPlayback*>(self)->write(bytes);
}

void PulseAudioPlayback::onDeferredWrite(pa_mainloop_api* api, pa_defer_event* event, void* self) {
  api->defer_enable(event, 0);
  auto* playback = static_cast<PulseAudioPlayback*>(self);
  if (!playback->running_) return;
  const size_t asked = pa_stream_writable_size(playback->stream_);
  if (asked != size_t(-1)) playback->write(asked);
  // Uncorked once it has its audio: a stream that runs empty first loses the start.
  dropOperation(pa_stream_cork(playback->stream_, 0, nullptr, nullptr));
  playback->setFlowing(true);
}

bool PulseAudioPlayback::open(double sampleRate, uint32_t channels, const std::string& device,
                              std::function<void(float*, size_t)> work) {
  close();
  pa_sample_spec spec{};
  if (!floatSpec(sampleRate, channels, spec)) return false;
  rate_ = sampleRate;
  channels_ = channels;
  fragment_ = AudioDevice::fragmentFramesFor(sampleRate);
  work_ = std::move(work);
  failed_ = false;
  running_ = false;
  signalStackReady_ = false;
  sinkLatency_ = 0;
  grantedBuffer_ = 0;
  setFlowing(false);
  setHeld(0);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) {
    NSLog("PulseAudio: could not open the playback stream: no main loop");
    return false;
  }
  pa_threaded_mainloop_set_name(loop_, "audio-out");  // its thread's name
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  context_ = pa_context_new(api, "Murmelio");
  if (!context_) {
    NSLog("PulseAudio: could not open the playback stream: no context");
    close();
    return false;
  }
  pa_context_set_state_callback(
      context_, [](pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  pa_threaded_mainloop_lock(loop_);
  std::string failure;
  auto waitFor = [this](auto ready, auto good) {
    for (;;) {
      if (ready()) return true;
      if (!good()) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  };
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0 ||
      !waitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
               [this] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); })) {
    failure = pa_strerror(pa_context_errno(context_));
  } else if (!(stream_ = pa_stream_new(context_, "Playback", &spec, nullptr))) {
    failure = pa_strerror(pa_context_errno(context_));
  } else {
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    const uint32_t frameBytes = channels * sizeof(float);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(sampleRate * kPlaybackLatencySeconds) * frameBytes;
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(sampleRate * kPlaybackPieceSeconds) * frameBytes;
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0 ||
        !waitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                 [this] { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); })) {
      failure = pa_strerror(pa_context_errno(context_));
    } else {
      if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
        grantedBuffer_ = granted->tlength;
        // The server grants the latency asked for less the sink's share.
        const double sinkBytes = double(attr.tlength) - double(granted->tlength);
        sinkLatency_ = std::clamp(sinkBytes / (sampleRate * frameBytes), 0.0, kPlaybackLatencySeconds);
      }
      kick_ = api->defer_new(api, onDeferredWrite, this);
      api->defer_enable(kick_, 0);
    }
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!failure.empty()) {
    NSLog("PulseAudio: could not open the playback stream: %@", failure);
    close();
    return false;
  }
  return true;
}

void PulseAudioPlayback::onState(pa_stream* stream, void* self) {
  auto* playback = static_cast<PulseAudioPlayback*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  // (A stream that fails while opening is reported by open().)
  if (state == PA_STREAM_FAILED && playback->kick_ && !playback->failed_) {
    NSLog("PulseAudio: playback failed: %@", pa_strerror(pa_context_errno(playback->context_)));
    playback->running_ = false;
    playback->failed_ = true;
  }
  signalLoop(playback->loop_);
}

// Loop thread, under the loop's lock: fills what the server asked for, one fragment per callback,
// straight into the stream's memory.
void PulseAudioPlayback::write(size_t bytes) {
  if (!running_ || failed_) return;  // start() writes what was asked for meanwhile
  // A crash while rendering still ends cleanly (once per loop thread: the check is a system call).
  if (!signalStackReady_) signalStackReady_ = SignalStack::ensureForThisThread();
  const size_t frameBytes = channels_ * sizeof(float);
  bool broken = false;
  while (bytes >= frameBytes) {
    void* data = nullptr;
    size_t length = bytes;
    if (pa_stream_begin_write(stream_, &data, &length) < 0 || !data) {
      broken = true;
      break;
    }
    length = std::min(length, bytes) / frameBytes * frameBytes;
    if (length == 0) {  // a piece of memory shorter than a frame: the rest comes with the next request
      pa_stream_cancel_write(stream_);
      return;
    }
    auto* out = static_cast<float*>(data);
    const size_t frames = length / frameBytes;
    for (size_t at = 0; at < frames; at += fragment_) {
      const size_t n = std::min(fragment_, frames - at);
      work_(out + at * channels_, n);
      holdMore(double(n));  // held from here: the callback may ask latency() for its next fragment
    }
    if (pa_stream_write(stream_, data, length, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      broken = true;
      break;
    }
    bytes -= length;
  }
  if (broken) {
    NSLog("PulseAudio: playback failed: %@", pa_strerror(pa_context_errno(context_)));
    running_ = false;
    failed_ = true;
  } else if (pa_stream_writable_size(stream_) == 0) {
    // The server asks for what its buffer misses: with every request answered it holds the whole
    // buffer (this also corrects the count after the server stood still, as on a late start).
    setHeld(double(grantedBuffer_ / frameBytes));
  }
}

bool PulseAudioPlayback::start() {
  if (!stream_) return false;
  LoopLock lock(loop_);  // no callback runs while it is held
  const bool ok = !failed_;
  if (ok) {
    running_ = true;
    // The loop thread writes what the server asked for while the stream stood, then uncorks it.
    pa_threaded_mainloop_get_api(loop_)->defer_enable(kick_, 1);
  }
  return ok;
}

void PulseAudioPlayback::pause() {
  if (!stream_) return;
  LoopLock lock(loop_);  // no callback runs while it is held
  running_ = false;
  setFlowing(false);
  dropOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
}

void PulseAudioPlayback::stop() {
  if (!stream_) return;
  LoopLock lock(loop_);  // no callback runs while it is held
  running_ = false;
  setFlowing(false);
  setHeld(0);
  dropOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
  dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
}

void PulseAudioPlayback::flush(const std::function<void()>& between) {
  if (!stream_) {
    between();
    return;
  }
  LoopLock lock(loop_);  // no callback runs while it is held
  between();
  setHeld(0);
  dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
}

double PulseAudioPlayback::heldAt(std::chrono::steady_clock::time_point now) const {
  if (!flowing_) return held_;
  return std::max(0.0, held_ - std::chrono::duration<double>(now - heldAt_).count() * rate_);
}

double PulseAudioPlayback::heldFrames() const {
  std::lock_guard lock(heldMutex_);
  return heldAt(std::chrono::steady_clock::now());
}

void PulseAudioPlayback::holdMore(double frames) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(heldMutex_);
  held_ = heldAt(now) + frames;
  heldAt_ = now;
}

void PulseAudioPlayback::setHeld(double frames) {
  std::lock_guard lock(heldMutex_);
  held_ = frames;
  heldAt_ = std::chrono::steady_clock::now();
}

void PulseAudioPlayback::setFlowing(bool flowing) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(heldMutex_);
  held_ = heldAt(now);
  heldAt_ = now;
  flowing_ = flowing;
}

double PulseAudioPlayback::latency() const {
  if (rate_ <= 0) return 0;
  const double held = heldFrames();
  // What the sink holds comes after the stream's buffer (a cork gives it back to the buffer).
  return held > 0 ? held / rate_ + sinkLatency_ : 0;
}

void PulseAudioPlayback::close() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  running_ = false;
  if (kick_) pa_threaded_mainloop_get_api(loop_)->defer_free(kick_);
  kick_ = nullptr;
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  setFlowing(false);
  setHeld(0);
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
