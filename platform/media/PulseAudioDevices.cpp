#include "platform/media/PulseAudioDevices.h"

#include <pthread.h>
#include <unistd.h>
#include <pulse/error.h>
#include <pulse/timeval.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/SignalStack.h"
#include "platform/media/AudioControl.h"
#include "platform/media/AudioHardware.h"
#include "platform/media/PulseAudioWait.h"

using pulsewait::Answer;
using pulsewait::Deadline;
using pulsewait::deadlineIn;
using pulsewait::kAnswerSeconds;
using pulsewait::waitOnLoop;

namespace {
std::mutex gPreferredMutex;
std::string gPreferredSource;
std::shared_ptr<const CaptureHooks> gPreferredHooks;  // under gPreferredMutex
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

// Makes `loop` (or takes `ready`, a loop whose thread runs already) and a context on it that is
// ready, the loop running; the loop is locked on return (the caller goes on with its stream under
// the lock). "" or why not; a server that did not get the context ready by `deadline` is "not
// answering".
std::string connectContext(pa_threaded_mainloop*& loop, pa_context*& context, const char* threadName,
                           Deadline deadline, pa_threaded_mainloop* ready = nullptr) {
  loop = ready ? ready : pa_threaded_mainloop_new();
  if (!loop) return "no main loop";
  if (!ready) pa_threaded_mainloop_set_name(loop, threadName);  // its thread's name
  pa_threaded_mainloop_lock(loop);
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Murmelio");
  if (!context) return "no context";
  pa_context_set_state_callback(
      context, [](pa_context*, void* l) { signalLoop(static_cast<pa_threaded_mainloop*>(l)); }, loop);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
      (!ready && pa_threaded_mainloop_start(loop) < 0)) {
    AudioDevice::noteServerAnswer(false);
    return pa_strerror(pa_context_errno(context));
  }
  const auto settled = [context] { return pa_context_get_state(context) == PA_CONTEXT_READY ||
                                           !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); };
  const bool answered = waitOnLoop(loop, deadline, settled) && pa_context_get_state(context) == PA_CONTEXT_READY;
  AudioDevice::noteServerAnswer(answered);  // what the press learnt of the server, for what it says
  if (answered) return "";
  if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return "the sound server is not answering";
  return pa_strerror(pa_context_errno(context));
}

// Undoes connectContext (and a stream on it); the loop must not be locked by the caller.
void disconnectContext(pa_threaded_mainloop*& loop, pa_context*& context, pa_stream*& stream) {
  if (!loop) return;
  pa_threaded_mainloop_lock(loop);
  if (stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
  if (context) {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

// The main loop of the next capture, its thread started ahead (see prepareCapture); null when none
// is ready. A forked child has no such thread.
std::mutex gReadyLoopMutex;
pa_threaded_mainloop* gReadyLoop = nullptr;  // under gReadyLoopMutex
pid_t gReadyLoopPid = 0;                      // under gReadyLoopMutex

pa_threaded_mainloop* takeReadyLoop() {
  std::lock_guard lock(gReadyLoopMutex);
  if (gReadyLoopPid != getpid()) return nullptr;
  return std::exchange(gReadyLoop, nullptr);
}
}  // namespace

void PulseAudioInputDevice::prepareCapture() {
  std::lock_guard lock(gReadyLoopMutex);
  if (gReadyLoop && gReadyLoopPid == getpid()) return;
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return;
  pa_threaded_mainloop_set_name(loop, "audio-in");  // its thread's name
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    return;
  }
  gReadyLoop = loop;
  gReadyLoopPid = getpid();
}

void PulseAudioInputDevice::setPreferredSource(const std::string& name, std::shared_ptr<const CaptureHooks> hooks) {
  std::lock_guard lock(gPreferredMutex);
  gPreferredSource = name;
  gPreferredHooks = std::move(hooks);
}

std::string PulseAudioInputDevice::preferredSource() {
  std::lock_guard lock(gPreferredMutex);
  return gPreferredSource;
}

// --- Capture ---

void PulseAudioCapture::onRead(pa_stream* stream, size_t, void* self) {
  auto* capture = static_cast<PulseAudioCapture*>(self);
  capture->noteArrival(stream);
  capture->read();
}

// Loop thread: audio came. A source that sent nothing for longer than its latency and a piece
// was silent (a pipe without a writer, a device slow to deliver): what comes now is new, whatever
// latency it claims (a pipe source claims its whole buffer's), and is stamped from here on.
void PulseAudioCapture::noteArrival(pa_stream* stream) {
  const Clock::time_point now = Clock::now();
  pa_usec_t usec = 0;
  int negative = 0;
  double latency = 0;
  if (pa_stream_get_latency(stream, &usec, &negative) == 0 && !negative) latency = double(usec) / PA_USEC_PER_SEC;
  const double quiet = std::chrono::duration<double>(now - lastArrival_).count();
  if (quiet > latency + 2 * kPieceSeconds) silenceEnded_ = now;
  lastArrival_ = now;
}

void PulseAudioCapture::onState(pa_stream* stream, void* self) {
  auto* capture = static_cast<PulseAudioCapture*>(self);
  if (pa_stream_get_state(stream) == PA_STREAM_FAILED && !capture->failed_) capture->fail();
  signalLoop(capture->loop_);
}

// Loop thread: the stream broke (the server went away); nothing more is read, and the owner hears
// of it on the delivery thread once what came before was handed over. Frames that came ahead of
// the clock and were captured before the failure complete the run: no read releases them now.
void PulseAudioCapture::fail() {
  NSLog("PulseAudio: capture failed: %@", pa_strerror(pa_context_errno(context_)));
  if (running_) {
    until_ = Clock::now();
    releaseHeld();
    held_.clear();
  }
  late_.clear();  // still on its way: gone with the server
  running_ = false;
  failed_ = true;
  {
    std::lock_guard lock(deliveryMutex_);
    failNotice_ = true;
  }
  deliveryWake_.notify_one();
}

bool PulseAudioCapture::open(double sampleRate, uint32_t channels, const std::string& device,
                             std::function<void(float*, size_t)> work, std::shared_ptr<const CaptureHooks> hooks) {
  close();
  work_ = std::move(work);
  hooks_ = std::move(hooks);
  openedAt_ = Clock::now();
  stallDone_ = false;
  ringFrames_ = size_t(sampleRate * kRingSeconds);
  ring_.assign(ringFrames_ * std::max<uint32_t>(channels, 1), 0.0f);
  copied_ = 0;
  delivered_ = 0;
  overrun_ = 0;
  {
    std::lock_guard lock(deliveryMutex_);
    quit_ = false;
    failNotice_ = false;
  }
  if (!connect(sampleRate, channels, device)) return false;
  readyAt_ = Clock::now();  // a slow server's stream is as new as one that answered at once
  delivery_ = std::thread([this] { deliveryLoop(); });
  return true;
}

bool PulseAudioCapture::connect(double sampleRate, uint32_t channels, const std::string& device) {
  pa_sample_spec spec{};
  if (!floatSpec(sampleRate, channels, spec)) return false;
  rate_ = sampleRate;
  channels_ = channels;
  device_ = device;
  fragment_ = std::max<size_t>(1, static_cast<size_t>(sampleRate * kPieceSeconds));
  failed_ = false;
  running_ = false;
  started_ = false;
  heardAny_ = false;
  recent_.clear();
  latency_ = 0;
  longestLatency_ = 0;
  holdBack_ = hooks_ ? hooks_->holdBackSeconds : 0;
  // The owner waits for the connection and the stream openSeconds_ at most: a server that does not
  // answer by then is given up, and the take says it cannot record.
  const Deadline deadline = deadlineIn(openSeconds_);
  pa_threaded_mainloop* ready = takeReadyLoop();
  std::string failure = connectContext(loop_, context_, "audio-in", deadline, ready);
  // The next capture's loop, once this one's open and start are done (tasks run in order).
  if (ready) AudioControl::shared().post([] { PulseAudioInputDevice::prepareCapture(); });
  if (!loop_) {
    NSLog("PulseAudio: could not open the capture stream: %@", failure);
    return false;
  }
  if (failure.empty() && !(stream_ = pa_stream_new(context_, "Recording", &spec, nullptr)))
    failure = pa_strerror(pa_context_errno(context_));
  if (failure.empty()) {
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // A piece at a time: one wake-up of the loop thread per piece rather than per 10 ms, and the
    // source's latency follows (a monitor of a sink with nobody asking otherwise sends seconds).
    attr.fragsize = static_cast<uint32_t>(fragment_ * channels * sizeof(float));
    // The server's timing is kept up to date for the frames' stamps. A take's stream runs from
    // the open (its start comes with the same press); what arrives waits for the start.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    const auto settled = [this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    joined_ = Clock::now();
    lastArrival_ = joined_;
    silenceEnded_ = Clock::time_point::min();
    if (pa_stream_connect_record(stream_, device.empty() ? nullptr : device.c_str(), &attr, flags) < 0) {
      failure = pa_strerror(pa_context_errno(context_));
    } else if (!waitOnLoop(loop_, deadline, settled)) {
      failure = "the sound server is not answering";
    } else if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      failure = pa_strerror(pa_context_errno(context_));
    }
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!failure.empty()) {
    NSLog("PulseAudio: could not open the capture stream: %@", failure);
    close();
    return false;
  }
  return true;
}

uint64_t PulseAudioCapture::framesReceived() { return gFramesReceived.load(); }

bool PulseAudioCapture::startAt(Clock::time_point pressed) {
  if (!stream_ || failed_ || !work_) return false;
  // A first start long after the open connects afresh: what waited in the stream is older than
  // the press, and a source that hands a new stream a block at once (a sine source) hands it over
  // now.
  const Clock::time_point now = Clock::now();
  const auto samePress = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSamePressSeconds));
  const bool late = !running_ && !started_ && now - readyAt_ >= samePress;
  if (late) {
    dropLate();
    disconnectContext(loop_, context_, stream_);
    if (!connect(rate_, channels_, device_)) return false;
  }
  // Every start takes the audio from its press on, as the owner tells it (the Record press that
  // made the take, for a first start that follows it at once; never the open, which may have come
  // well before the press). A take whose input opened after its press records from the input's
  // first frame.
  const Clock::time_point press = std::min(pressed, now);
  LoopLock lock(loop_);  // no read runs while it is held
  if (running_) return true;
  // What came since the open waits in the stream, what came while paused in recent_: the stamps keep what was captured from the press on (a monitor's sink sends
  // a little ahead of time).
  from_ = press;
  until_ = Clock::time_point::max();
  held_.clear();
  runFrames_ = 0;
  const bool first = !started_;
  started_ = true;
  running_ = true;
  dropOperation(pa_stream_cork(stream_, 0, nullptr, nullptr));  // corked by a stop
  if (!first) lastArrival_ = now;  // a corked stream was quiet by request, not silent
  if (first) dropOperation(pa_stream_update_timing_info(stream_, nullptr, nullptr));
  std::vector<Held> recent;
  recent.swap(recent_);
  for (const Held& r : recent) deliver(r.samples.data(), r.samples.size() / channels_, r.stamp);
  if (pa_stream_readable_size(stream_) > 0) read();
  return true;
}

void PulseAudioCapture::halt(bool stopping, Clock::time_point press) {
  cutAt(stopping, press);
  if (cut_ == Cut::Frames) {
    LoopLock lock(loop_);
    if (!pa_threaded_mainloop_in_thread(loop_)) {
      // Waits on the loop until a frame captured after the press arrived (every read signals) or
      // the cut's deadline passed (a timer signals).
      struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
      } deadline{loop_};
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
      timeval at{};
      const double wait = std::chrono::duration<double>(cutDeadline_ - Clock::now()).count();
      pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(std::max(0.0, wait) * PA_USEC_PER_SEC));
      pa_time_event* timer = api->time_new(
          api, &at,
          [](pa_mainloop_api*, pa_time_event*, const timeval*, void* d) {
            auto* dl = static_cast<Deadline*>(d);
            dl->passed = true;
            signalLoop(dl->loop);
          },
          &deadline);
      while (timer && !deadline.passed && !cutReady()) pa_threaded_mainloop_wait(loop_);
      if (timer) api->time_free(timer);
    }
    cutThere();
  }
  // The run is cut; what it holds is handed over before the owner goes on (not when the callback
  // itself pauses: it cannot wait for its own delivery).
  if (cut_ == Cut::Delivery && std::this_thread::get_id() != delivery_.get_id()) waitUntilDelivered();
  cut_ = Cut::None;
}

void PulseAudioCapture::cutAt(bool stopping, Clock::time_point press) {
  cut_ = Cut::None;
  if (!stream_ || !work_) return;
  press = std::min(press, Clock::now());
  LoopLock lock(loop_);
  if (!running_ && failed_) {
    // A stream that failed while running stopped reading, but what it received before may still
    // be on its way to the callback: it belongs to the take.
    cut_ = Cut::Delivery;
    return;
  }
  if (!running_) return;
  until_ = press;
  cutStopping_ = stopping;
  // What the source captured before the press is still on its way, as late as the source's
  // latency. Before its first piece a source's latency is not known: a source that hands over
  // blocks (a sine source sends its first up to 2 s after a stream joins) may still send what was
  // captured since the start, so the wait is the longest.
  const double latency = heardAny_ ? std::max(0.0, longestLatency_) + kEdgeWaitSeconds : kEdgeWaitLimitSeconds;
  cutDeadline_ = press + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(std::min(latency, kEdgeWaitLimitSeconds)));
  cut_ = Cut::Frames;
}

bool PulseAudioCapture::cutFinished() {
  if (cut_ == Cut::Frames) {
    LoopLock lock(loop_);
    if (!cutReady() && Clock::now() < cutDeadline_) return false;
    cutThere();
  }
  if (cut_ == Cut::Delivery) {
    if (delivery_.joinable()) {
      std::lock_guard lock(deliveryMutex_);
      if (!quit_ && delivered_.load() != copied_.load()) return false;
    }
    cut_ = Cut::None;
  }
  return true;
}

bool PulseAudioCapture::cutReady() const { return !running_ || heardUpTo_ >= until_; }

void PulseAudioCapture::cutThere() {
  // What came ahead of the clock and was captured before the press completes the run; the rest
  // is kept for a resume with what comes while paused (a source that sends seconds ahead has
  // sent the resume's audio already).
  if (running_) releaseHeld();
  std::vector<Held> kept;
  for (Held& h : held_) {
    if (h.used == h.samples.size() / channels_) continue;
    h.samples.erase(h.samples.begin(), h.samples.begin() + std::ptrdiff_t(h.used * channels_));
    kept.push_back({h.stamp, std::move(h.samples)});
  }
  held_.clear();
  kept.insert(kept.end(), std::make_move_iterator(recent_.begin()), std::make_move_iterator(recent_.end()));
  recent_.swap(kept);
  running_ = false;
  // A pause keeps the stream flowing (a stream corked and uncorked again misses what its source
  // sent meanwhile, up to a piece); what arrives is kept for a while in recent_. After a stop
  // nothing more is read: the server stops sending and drops what it holds.
  if (cutStopping_) {
    recent_.clear();
    late_.clear();
    dropOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
    dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
  }
  cut_ = Cut::Delivery;
}

// Loop thread: stamps what arrived and hands over the frames the take holds.
void PulseAudioCapture::read() {
  // Before the first start what comes waits for it in the stream (see start()).
  if (!started_) return;
  const size_t frameBytes = channels_ * sizeof(float);
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
      if (!failed_) fail();
      return;
    }
    if (bytes == 0) return;
    // The read index is at this piece's first frame: the server's timing tells how long ago the
    // source captured it (below zero for a source that hands over audio ahead of time). Without a
    // fresh answer (just after a start) the last one stands.
    double latency = latency_;
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) == 0)
      latency = (negative ? -1.0 : 1.0) * double(usec) / double(PA_USEC_PER_SEC);
    const auto* samples = static_cast<const float*>(data);
    if (holdBack_ > 0)
      holdBack(samples, bytes / frameBytes, latency);
    else
      take(samples, bytes / frameBytes, latency);
    pa_stream_drop(stream_);
    signalLoop(loop_);  // a pause or stop may wait for these frames
  }
}

// Loop thread: one piece that arrived now, its first frame captured `latency` seconds ago (null
// samples: a hole in the stream).
void PulseAudioCapture::take(const float* samples, size_t frames, double latency) {
  latency_ = std::min(kMaxLatencySeconds, latency);
  longestLatency_ = std::max(longestLatency_, latency_);
  heardAny_ = true;
  Clock::time_point first =
      Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(latency_));
  // A source that claims more than kTrustedLatencySeconds hands over blocks made ahead of time
  // (a sine source hands a new stream seconds at once, all "captured" before it connected):
  // its frames count from the press on, and never from before the stream joined (a new stream
  // is handed nothing older; stamped seconds back, its first block would be gone for a take
  // pressed within the next second, and the source sends nothing more until that block's time
  // has passed). Every piece follows the one before it.
  if (latency_ > kTrustedLatencySeconds) first = std::max({first, from_, joined_});
  // The first audio after a silence was captured while it came, no earlier than its own length
  // before (see noteArrival()).
  else if (silenceEnded_ != Clock::time_point::min())
    first = std::max(first, silenceEnded_ - std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(frames / rate_)));
  // No frame was captured after it arrived (a monitor whose sink renders ahead may claim so).
  first = std::min(first, Clock::now());
  first = std::max(first, heardUpTo_);
  if (samples && running_) deliver(samples, frames, first);
  if (samples && !running_) keepRecent(samples, frames, first);
  heardUpTo_ = first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / rate_));
}

// Loop thread (tests): the piece is taken holdBack_ seconds from now, as if it arrived then, and
// its latency counts the wait.
void PulseAudioCapture::holdBack(const float* samples, size_t frames, double latency) {
  Late piece{Clock::now(), latency, frames, {}};
  if (samples) piece.samples.assign(samples, samples + frames * channels_);
  late_.push_back(std::move(piece));
  if (late_.size() == 1) armLateTimer();
}

void PulseAudioCapture::armLateTimer() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  const double due = holdBack_ - std::chrono::duration<double>(Clock::now() - late_.front().arrived).count();
  timeval at{};
  pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(std::max(0.0, due) * PA_USEC_PER_SEC));
  if (lateTimer_) {
    api->time_restart(lateTimer_, &at);
    return;
  }
  lateTimer_ = api->time_new(
      api, &at,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto* capture = static_cast<PulseAudioCapture*>(self);
        auto& late = capture->late_;
        const auto held = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capture->holdBack_));
        while (!late.empty() && Clock::now() - late.front().arrived >= held) {
          const Late piece = std::move(late.front());
          late.pop_front();
          const double waited = std::chrono::duration<double>(Clock::now() - piece.arrived).count();
          capture->take(piece.samples.empty() ? nullptr : piece.samples.data(), piece.frames, piece.latency + waited);
        }
        if (!late.empty()) capture->armLateTimer();
        signalLoop(capture->loop_);
      },
      this);
}

// Under the loop's lock: the held-back pieces and their timer go (before the loop does).
void PulseAudioCapture::dropLate() {
  if (!loop_) return;
  LoopLock lock(loop_);
  late_.clear();
  if (lateTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(lateTimer_);
  lateTimer_ = nullptr;
}

void PulseAudioCapture::deliver(const float* samples, size_t frames, Clock::time_point firstStamp) {
  // The frames captured in [from_, until_): skip those before, stop before those after.
  const auto frameAt = [&](Clock::time_point t) {
    const double seconds = std::chrono::duration<double>(t - firstStamp).count();
    return size_t(std::clamp(std::ceil(seconds * rate_), 0.0, double(frames)));
  };
  const size_t begin = frameAt(from_);
  const size_t end = until_ == Clock::time_point::max() ? frames : frameAt(until_);
  releaseHeld();
  // Captured after a pause's press: kept for a resume.
  if (end < frames) {
    const auto offset = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(end / rate_));
    keepRecent(samples + end * channels_, frames - end, firstStamp + offset);
  }
  if (begin >= end) return;
  const size_t allowed = framesAllowed();
  const size_t now = held_.empty() && runFrames_ < allowed ? std::min(end - begin, allowed - runFrames_) : 0;
  pass(samples + begin * channels_, now);
  if (begin + now == end) return;
  const auto offset = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((begin + now) / rate_));
  held_.push_back({firstStamp + offset, std::vector<float>(samples + (begin + now) * channels_, samples + end * channels_)});
}

void PulseAudioCapture::keepRecent(const float* samples, size_t frames, Clock::time_point stamp) {
  // The oldest pieces past kRecentSeconds go; one's memory holds the new piece (a long pause runs
  // this for every piece).
  Held piece{stamp, {}};
  size_t kept = frames;
  for (const Held& r : recent_) kept += r.samples.size() / channels_;
  while (!recent_.empty() && kept - recent_.front().samples.size() / channels_ >= size_t(kRecentSeconds * rate_)) {
    kept -= recent_.front().samples.size() / channels_;
    if (piece.samples.capacity() == 0) piece.samples = std::move(recent_.front().samples);
    recent_.erase(recent_.begin());
  }
  piece.samples.assign(samples, samples + frames * channels_);
  recent_.push_back(std::move(piece));
}

size_t PulseAudioCapture::framesAllowed() const {
  const Clock::time_point to = until_ == Clock::time_point::max() ? Clock::now() : until_;
  const double seconds = std::max(0.0, std::chrono::duration<double>(to - from_).count());
  return size_t(seconds * rate_) + fragment_;  // a piece of slack for the stamps' rounding
}

void PulseAudioCapture::releaseHeld() {
  while (!held_.empty()) {
    const size_t allowed = framesAllowed();
    if (runFrames_ >= allowed) return;
    Held& h = held_.front();
    size_t frames = h.samples.size() / channels_ - h.used;
    if (until_ != Clock::time_point::max()) {
      const double seconds = std::chrono::duration<double>(until_ - h.stamp).count();
      frames = size_t(std::clamp(std::ceil(seconds * rate_), 0.0, double(frames)));
    }
    const size_t n = std::min(frames, allowed - runFrames_);
    pass(h.samples.data() + h.used * channels_, n);
    h.used += n;
    h.stamp += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / rate_));
    // The clock has to catch up first, or the rest was captured after the press that halts.
    if (h.used < h.samples.size() / channels_) return;
    held_.erase(held_.begin());
  }
}

// Loop thread: copies into the ring and wakes the delivery thread. A ring without room (the
// callback stalled for seconds) loses the newest frames, counted and logged by the delivery.
void PulseAudioCapture::pass(const float* samples, size_t frames) {
  runFrames_ += frames;
  const uint64_t copied = copied_.load(std::memory_order_relaxed);
  const uint64_t room = ringFrames_ - (copied - delivered_.load(std::memory_order_acquire));
  const size_t n = size_t(std::min<uint64_t>(frames, room));
  for (size_t at = 0; at < n;) {
    const size_t slot = size_t((copied + at) % ringFrames_);
    const size_t run = std::min(n - at, ringFrames_ - slot);
    std::copy_n(samples + at * channels_, run * channels_, ring_.data() + slot * channels_);
    at += run;
  }
  if (n < frames) overrun_ += frames - n;
  copied_.store(copied + n, std::memory_order_release);
  { std::lock_guard lock(deliveryMutex_); }  // the delivery thread is waiting or sees the count
  deliveryWake_.notify_one();
}

// Delivery thread: hands the ring's frames to the callback a piece at a time.
void PulseAudioCapture::deliveryLoop() {
  pthread_setname_np(pthread_self(), "audio-in-write");
  // A crash while encoding still ends cleanly.
  SignalStack::ensureForThisThread();
  std::unique_lock lock(deliveryMutex_);
  for (;;) {
    deliveryWake_.wait(lock, [&] { return quit_ || failNotice_ || delivered_.load() != copied_.load(); });
    if (quit_) return;
    lock.unlock();
    uint64_t at = delivered_.load(std::memory_order_relaxed);
    const uint64_t end = copied_.load(std::memory_order_acquire);
    while (at < end) {
      const size_t slot = size_t(at % ringFrames_);
      const size_t n = size_t(std::min<uint64_t>({end - at, fragment_, ringFrames_ - slot}));
      if (hooks_ && !stallDone_ && hooks_->stallAfterSeconds >= 0 &&
          Clock::now() - openedAt_ >= std::chrono::duration<double>(hooks_->stallAfterSeconds)) {
        stallDone_ = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(hooks_->stallSeconds));
      }
      work_(ring_.data() + slot * channels_, n);
      gFramesReceived += n;
      at += n;
      delivered_.store(at, std::memory_order_release);
    }
    if (const uint64_t lost = overrun_.exchange(0); lost > 0)
      NSLog("PulseAudio: the recording fell %@ s behind; that much was lost", double(lost) / rate_);
    lock.lock();
    // A failure is told once what came before it was handed over (nothing is copied after it).
    if (failNotice_ && delivered_.load() == copied_.load()) {
      failNotice_ = false;
      if (failedCallback_) {
        lock.unlock();
        failedCallback_();
        lock.lock();
      }
    }
    deliveredAll_.notify_all();
  }
}

void PulseAudioCapture::waitUntilDelivered() {
  if (!delivery_.joinable()) return;
  std::unique_lock lock(deliveryMutex_);
  deliveredAll_.wait(lock, [&] { return quit_ || delivered_.load() == copied_.load(); });
}

void PulseAudioCapture::close() {
  dropLate();
  if (loop_) {
    {
      LoopLock lock(loop_);
      running_ = false;
    }
    disconnectContext(loop_, context_, stream_);
  }
  recent_.clear();
  held_.clear();
  // Nothing more is copied; what waits is dropped (no callback after close).
  if (delivery_.joinable()) {
    {
      std::lock_guard lock(deliveryMutex_);
      quit_ = true;
    }
    deliveryWake_.notify_all();
    deliveredAll_.notify_all();
    delivery_.join();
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

// Pause, stop and a seek wait pulsewait::kAnswerSeconds for the server's answer; past it the
// stream is given up (see stalled()). Opening waits as long as its owner says (by default
// pulsewait::kOpenSeconds).

// While the server is taken as stalled (see PulseAudioWait.h) new playback streams are refused at
// once rather than each waiting for it in turn. A given-up stream closed meanwhile leaves its
// connection, which carries the question whose answer ends that, parked here (its callbacks
// cleared) until the next open.
std::mutex gParkedMutex;
struct Parked {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
} gParked;  // under gParkedMutex

// Owner thread: the parked connection goes (no wait for the server).
void unpark() {
  Parked parked;
  {
    std::lock_guard lock(gParkedMutex);
    std::swap(parked, gParked);
  }
  disconnectContext(parked.loop, parked.context, parked.stream);
}

// Owner thread, loop not locked: parks a given-up stream's connection (its callbacks cleared).
void park(pa_threaded_mainloop*& loop, pa_context*& context, pa_stream*& stream) {
  unpark();
  pa_threaded_mainloop_lock(loop);
  if (stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
  }
  pa_threaded_mainloop_unlock(loop);
  std::lock_guard lock(gParkedMutex);
  gParked = {std::exchange(loop, nullptr), std::exchange(context, nullptr), std::exchange(stream, nullptr)};
}

}  // namespace

void PulseAudioPlayback::onWrite(pa_stream*, size_t bytes, void* self) {
  static_cast<PulseAudioPlayback*>(self)->write(bytes);
}

void PulseAudioPlayback::onStallNotice(pa_mainloop_api* api, pa_defer_event* event, void* self) {
  api->defer_enable(event, 0);
  auto* playback = static_cast<PulseAudioPlayback*>(self);
  if (playback->failedCallback_) playback->failedCallback_();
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
                              std::function<void(float*, size_t)> work, double openSeconds) {
  close();
  if (pulsewait::serverStalled()) {
    NSLog("PulseAudio: could not open the playback stream: the sound server is not answering");
    return false;
  }
  unpark();
  pa_sample_spec spec{};
  if (!floatSpec(sampleRate, channels, spec)) return false;
  rate_ = sampleRate;
  channels_ = channels;
  fragment_ = AudioDevice::fragmentFramesFor(sampleRate);
  work_ = std::move(work);
  failed_ = false;
  stalled_ = false;
  running_ = false;
  signalStackReady_ = false;
  sinkLatency_ = 0;
  grantedBuffer_ = 0;
  setFlowing(false);
  setHeld(0);
  const Deadline deadline = deadlineIn(openSeconds);
  std::string failure = connectContext(loop_, context_, "audio-out", deadline);
  if (!loop_) {
    NSLog("PulseAudio: could not open the playback stream: %@", failure);
    return false;
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (!failure.empty()) {
    // said below, once the loop is unlocked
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
    const auto settled = [this] {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                   nullptr) < 0) {
      failure = pa_strerror(pa_context_errno(context_));
    } else if (!waitOnLoop(loop_, deadline, settled)) {
      failure = "the sound server is not answering";
    } else if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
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
      stallNotice_ = api->defer_new(api, onStallNotice, this);
      api->defer_enable(stallNotice_, 0);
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
  if (state == PA_STREAM_FAILED && playback->kick_ && !playback->failed_) playback->fail();
  signalLoop(playback->loop_);
}

void PulseAudioPlayback::fail() {
  NSLog("PulseAudio: playback failed: %@", pa_strerror(pa_context_errno(context_)));
  running_ = false;
  failed_ = true;
  setFlowing(false);  // nothing of what it held is played any more
  if (failedCallback_) failedCallback_();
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
    fail();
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
  if (failed_) return;  // given up: nothing flows, and nothing more is asked of the server
  const double confirmed = heldAsAsked();
  running_ = false;
  setFlowing(false);
  pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr);
  // What the stream still holds, as the server counts it once corked: the clock's count above is
  // ahead by however long the server stood still on a loaded machine. (Not asked from the loop
  // thread, which cannot wait for the answer.)
  pa_operation* update =
      pa_threaded_mainloop_in_thread(loop_) ? nullptr : pa_stream_update_timing_info(stream_, nullptr, nullptr);
  const bool answered = answerIn({cork, update}, confirmed);
  pa_usec_t usec = 0;
  int negative = 0;
  if (answered && !failed_ && pa_stream_get_latency(stream_, &usec, &negative) == 0) {
    // Corked, the stream's latency is what it holds unplayed (the sink gave back its share);
    // latency() adds the sink's share to what is held.
    const double held = negative ? 0.0 : double(usec) / double(PA_USEC_PER_SEC);
    setHeld(std::max(0.0, held - sinkLatency_) * rate_);
  }
}

void PulseAudioPlayback::stop() {
  if (!stream_) return;
  LoopLock lock(loop_);  // no callback runs while it is held
  running_ = false;
  setFlowing(false);
  setHeld(0);
  if (failed_) return;
  answerIn({pa_stream_cork(stream_, 1, nullptr, nullptr), pa_stream_flush(stream_, nullptr, nullptr)}, 0);
}

void PulseAudioPlayback::flush(const std::function<void()>& between) {
  if (!stream_) {
    between();
    return;
  }
  LoopLock lock(loop_);  // no callback runs while it is held
  between();
  setHeld(0);
  if (failed_) return;
  answerIn({pa_stream_flush(stream_, nullptr, nullptr)}, 0);
}

bool PulseAudioPlayback::answerIn(std::initializer_list<pa_operation*> operations, double heldIfStalled) {
  // The loop thread cannot wait for the answers; a server another call gave up on is not waited
  // for again.
  const bool inLoop = pa_threaded_mainloop_in_thread(loop_);
  if (inLoop || pulsewait::serverStalled()) {
    for (pa_operation* operation : operations) dropOperation(operation);
    if (!inLoop) stalled(heldIfStalled);
    return false;
  }
  const Answer answer = pulsewait::awaitOperations(loop_, deadlineIn(kAnswerSeconds), operations);
  if (answer == Answer::Late) stalled(heldIfStalled);
  return answer == Answer::Done;
}

void PulseAudioPlayback::stalled(double held) {
  NSLog("PulseAudio: the sound server did not answer in time; playback gives up its stream");
  running_ = false;
  failed_ = true;
  stalled_ = true;
  setFlowing(false);
  setHeld(held);
  pulsewait::noteStalled(context_);
  if (stallNotice_) pa_threaded_mainloop_get_api(loop_)->defer_enable(stallNotice_, 1);
}

double PulseAudioPlayback::heldAt(std::chrono::steady_clock::time_point now) const {
  if (!flowing_) return held_;
  return std::max(0.0, held_ - std::chrono::duration<double>(now - heldAt_).count() * rate_);
}

double PulseAudioPlayback::heldFrames() const {
  std::lock_guard lock(heldMutex_);
  return heldAt(std::chrono::steady_clock::now());
}

double PulseAudioPlayback::heldAsAsked() const {
  std::lock_guard lock(heldMutex_);
  return held_;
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
  {
    LoopLock lock(loop_);
    running_ = false;
    if (kick_) pa_threaded_mainloop_get_api(loop_)->defer_free(kick_);
    kick_ = nullptr;
    if (stallNotice_) pa_threaded_mainloop_get_api(loop_)->defer_free(stallNotice_);
    stallNotice_ = nullptr;
  }
  if (stalled_ && pulsewait::serverStalled()) park(loop_, context_, stream_);
  else disconnectContext(loop_, context_, stream_);
  setFlowing(false);
  setHeld(0);
}

bool PulseAudioInputDevice::open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) {
  if (!capture) return false;
  stream_.close();  // its thread may be calling the old callback
  capture_ = std::move(capture);
  std::string source;
  std::shared_ptr<const CaptureHooks> hooks;
  {
    std::lock_guard lock(gPreferredMutex);
    source = gPreferredSource;
    hooks = gPreferredHooks;
  }
  return stream_.open(sampleRate, channels, source, [this](float* samples, size_t frames) { capture_(samples, frames); },
                      std::move(hooks));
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
  }, openSeconds_);
}
