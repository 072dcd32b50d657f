#include "platform/media/AudioQueue.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioControl.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/AudioHardware.h"
#include "platform/media/AudioQueueEncoder.h"
#include "platform/media/AudioTimePitch.h"
#include "platform/media/PulseAudioWait.h"
#include "platform/media/StartWhenOpen.h"

namespace {

constexpr size_t kMaxChannels = 8;
constexpr float kSilenceDB = -120.0f;
// An input buffer is handed over once it holds this much audio, full or not: a compressed format
// fills a buffer sized for PCM only after many seconds, and whatever waits in a buffer is lost
// when the process is killed.
constexpr double kHandOverSeconds = 0.5;
// An input that has not started this long after the press that asked for it fails the start: a
// slow server or a resuming device gets this much time, then the take says it cannot record.
constexpr double kInputStartSeconds = 5.0;
// How often the audio control thread looks whether an input's cut has finished.
constexpr double kCutPollSeconds = 0.01;

using Press = std::chrono::steady_clock::time_point;

struct BufferStorage {
  AudioQueueBuffer buffer{};
  std::vector<uint8_t> data;
  std::vector<AudioStreamPacketDescription> descriptions;
  bool enqueued = false;
};

float toDB(float linear) {
  if (linear <= 0.000001f) return kSilenceDB;
  return std::max(kSilenceDB, 20.0f * std::log10(linear));
}

// One queue. Its lock (mutex_) is held while the device delivers, so the owner's calls and the
// callbacks never overlap. The device's own lock is held around a delivery too, and every device
// call (open, start, pause, stop, close) waits for a delivery in progress, so device calls are
// never made with mutex_ held: that order (mutex_, then the device's lock) against the delivery's
// (the device's lock, then mutex_) could deadlock. The calls that drive the device are serialized
// by controlMutex_ instead, which the delivery path never takes. Lock order: controlMutex_, then
// the device's lock, then mutex_.
//
// An input on a device that may wait for a sound server (every input but the virtual one) is
// driven off the owner's thread: Start, Pause and Stop note the press and return; the audio
// control thread opens, starts and cuts the device in the order of the presses, each at its
// press's time. A cut waits for the source's frames from before its press (up to 2 s): it is
// polled there, so another queue's tasks run meanwhile, and this queue's next task follows it.
// The device is made and opened at the Prime (the press that makes the take), or at a Start when
// it is not open, within kInputStartSeconds of it, or the start fails: the IsRunning listener
// runs and kAudioQueueProperty_InputStarted stays 0. An open that a Start
// asked for and that ends after a Pause or Stop is closed unused. A Stop before the input
// started abandons the opening and finishes at once. Dispose never waits for the control thread:
// no callback runs after it, and the control thread closes the device.
//
// An output on such a device opens on the audio control thread at the Prime, or at a
// Start that finds it neither open nor opening, and no owner call waits for it: while it opens, a
// Start marks the queue running and the device starts once open (or, when it cannot open within
// pulsewait::kBackgroundOpenSeconds, the queue stops and the IsRunning listener runs); Pause, Stop
// and Reset touch only the queue's own state, and Dispose leaves the closing to that thread.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  Queue(bool input, const AudioStreamBasicDescription& format) : input_(input), format_(format) {}
  ~Queue() { closeDevice(); }

  AudioQueueRef ref = nullptr;
  AudioQueueInputCallback inputCallback = nullptr;
  AudioQueueOutputCallback outputCallback = nullptr;
  void* userData = nullptr;

  OSStatus init();
  OSStatus allocate(uint32_t bytes, AudioQueueBufferRef* out);
  OSStatus freeBuffer(AudioQueueBufferRef buffer);
  OSStatus enqueue(AudioQueueBufferRef buffer);
  OSStatus start();
  OSStatus prime();
  OSStatus pause();
  OSStatus stop(bool immediate);
  OSStatus reset();
  void dispose();
  OSStatus currentTime(AudioTimeStamp* out);
  OSStatus propertySize(AudioQueuePropertyID id, uint32_t* size);
  OSStatus getProperty(AudioQueuePropertyID id, void* data, uint32_t* size);
  OSStatus setProperty(AudioQueuePropertyID id, const void* data, uint32_t size);
  OSStatus setParameter(AudioQueueParameterID id, float value);
  OSStatus getParameter(AudioQueueParameterID id, float* value);
  OSStatus addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc, void* data);

 private:
  BufferStorage* storageOf(AudioQueueBufferRef buffer);
  bool openDevice();
  void closeDevice();
  void captured(const float* samples, size_t frames);
  size_t render(float* out, size_t frames);
  size_t readSource(float* out, size_t frames);
  void measure(const float* samples, size_t frames, uint32_t channels);
  void clearMeters();
  void clearFill();          // the fragments since the last hand-over
  void clearBufferMeters();  // and the meter the last hand-over showed
  void drainInput();
  void handOver();
  bool holdsHandOverTime(const AudioQueueBuffer& b) const;
  void takeBackAll();
  void deviceFailed();  // delivery thread
  void finishInputStop();  // under mutex_: the encoder's tail and the partial buffer go to the callback

  // The input driven from the audio control thread (see the class comment).
  enum class TaskKind { Open, Start, Pause, Stop, Close };
  struct Task {
    TaskKind kind;
    Press press;
    bool tell = false;  // Stop: the IsRunning listener runs once the cut is finished
  };
  OSStatus startInBackground();
  OSStatus pauseInBackground();
  OSStatus stopInBackground(bool wait);
  // Waits under mutex_ until `done`, or ends the stop here if the control thread has ended.
  template <typename Done>
  void waitForControl(std::unique_lock<std::recursive_mutex>& lock, Done done);
  void post(Task task);  // under mutex_
  void work();           // audio control thread: runs the tasks posted so far
  void openAndStart(Press press, bool start);
  void tellRunning();    // under mutex_: the IsRunning listener, unless disposed
  void openOutputInBackground(Press asked);  // under mutex_: its budget counts from `asked`
  void openOutput(Press asked);   // control thread: the output's open, asked for at `asked`
  void dropPendingStart();        // under mutex_, while the output opens: nothing plays yet

  const bool input_;
  const AudioStreamBasicDescription format_;
  // Serializes the owner's device-driving calls (start, pause, stop, dispose). Recursive: the
  // partial-buffer callback of a synchronous stop runs under it and may start the queue again.
  std::recursive_mutex controlMutex_;
  std::recursive_mutex mutex_;
  // A field's value, read under mutex_.
  template <class T>
  T locked(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }
  std::vector<std::unique_ptr<BufferStorage>> buffers_;
  std::deque<BufferStorage*> enqueued_;
  std::shared_ptr<AudioInputDevice> inDevice_;
  std::shared_ptr<AudioOutputDevice> outDevice_;
  bool running_ = false;
  bool disposed_ = false;
  double sampleTime_ = 0;
  // meters
  bool metering_ = false;
  std::array<AudioQueueLevelMeterState, kMaxChannels> meters_{};
  // Input: the fragments measured since the last hand-over (per channel: sum of squares, peak),
  // and the meter the last hand-over showed its callback.
  std::array<double, kMaxChannels> fillSquares_{};
  std::array<float, kMaxChannels> fillPeaks_{};
  double fillFrames_ = 0;
  std::array<AudioQueueLevelMeterState, kMaxChannels> handedMeters_{};
  // input
  std::unique_ptr<AudioQueueEncoder> encoder_;
  double deviceRate_ = 0;
  uint32_t deviceChannels_ = 1;
  double framesIntoBuffers_ = 0;  // format frames placed into (or dropped for lack of) buffers
  double bufferStart_ = 0;        // sample time of the current buffer's first frame
  // output
  size_t playOffset_ = 0;  // bytes of the front buffer already played
  float volume_ = 1;
  float playRate_ = 1;
  bool timePitch_ = false;
  bool stopWhenDry_ = false;
  AudioTimePitch tempo_;
  std::vector<float> scratch_;
  AudioQueuePropertyListenerProc runningListener_ = nullptr;  // under mutex_
  void* runningListenerData_ = nullptr;
  AudioQueuePropertyListenerProc meterListener_ = nullptr;  // under mutex_
  void* meterListenerData_ = nullptr;
  // The input driven from the audio control thread, under mutex_ (inDevice_ too, once made there).
  bool background_ = false;      // this input is driven from the audio control thread
  // What the owner's calls asked of the input, in one value: every decision reads it here.
  enum class Asked {
    Paused,     // made, or paused: nothing is to be captured
    Recording,  // the last call was Start
    Cutting,    // stopped after the input started: the Stop's cut runs (InputCutPending)
    Stopped,    // stopped, the cut finished: nothing more starts
    Abandoned,  // stopped before the input started: what the open brings is closed unused
  };
  Asked asked_ = Asked::Paused;
  bool wanted() const { return asked_ == Asked::Recording; }
  bool stopped() const { return asked_ == Asked::Cutting || asked_ == Asked::Stopped || asked_ == Asked::Abandoned; }
  bool started_ = false;         // the input started once (kAudioQueueProperty_InputStarted)
  // Where the audio control thread is with this queue's tasks.
  enum class Work {
    Idle,     // no task posted
    Posted,   // it runs them (or is about to)
    Cutting,  // the front task's cut was begun; a timer looks again
  };
  Work work_ = Work::Idle;
  Press primedAt_{};             // the Prime: the press that made the take
  // The output's open, under mutex_: no owner call touches the device while it runs.
  bool outBackground_ = false;   // an output whose device may wait for a sound server
  bool outOpening_ = false;
  StartWhenOpen startWhenOpen_{pulsewait::kBackgroundOpenSeconds};  // a Start that waits for the open
  std::deque<Task> tasks_;
  uint64_t tasksPosted_ = 0, tasksDone_ = 0;
  std::condition_variable_any taskDone_;
};

std::mutex gRegistryMutex;
std::map<uintptr_t, std::shared_ptr<Queue>> gQueues;
uintptr_t gNextId = 1;

std::shared_ptr<Queue> find(AudioQueueRef ref) {
  std::lock_guard lock(gRegistryMutex);
  auto it = gQueues.find(reinterpret_cast<uintptr_t>(ref));
  return it == gQueues.end() ? nullptr : it->second;
}

AudioQueueRef registerQueue(std::shared_ptr<Queue> queue) {
  std::lock_guard lock(gRegistryMutex);
  uintptr_t id = gNextId++;
  queue->ref = reinterpret_cast<AudioQueueRef>(id);
  gQueues[id] = std::move(queue);
  return reinterpret_cast<AudioQueueRef>(id);
}

OSStatus Queue::init() {
  if (input_) {
    OSStatus status = AudioQueueEncoder::check(format_);
    if (status != noErr) return status;
    encoder_ = std::make_unique<AudioQueueEncoder>(format_);
    AudioHardwareFormat hw = audioHardwareInputFormat();
    deviceRate_ = hw.sampleRate;
    deviceChannels_ = hw.channels;
    status = encoder_->open(hw.sampleRate, hw.channels);
    if (status != noErr) return status;
    // Any input but the virtual one is made, opened and driven on the audio control thread:
    // making it asks for the back end, which may wait for the sound server's probe.
    if (!AudioDevice::virtualChosen()) {
      background_ = true;
      return noErr;
    }
    inDevice_ = AudioDevice::newInput();
    if (!inDevice_) return kAudioQueueErr_InvalidDevice;
    inDevice_->setFailureCallback([this] { deviceFailed(); });
  } else {
    const auto& f = format_;
    bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat;
    bool sizeOk = isFloat ? f.mBitsPerChannel == 32 : (f.mBitsPerChannel == 16 || f.mBitsPerChannel == 32);
    if (f.mFormatID != kAudioFormatLinearPCM || f.mSampleRate <= 0 || f.mChannelsPerFrame == 0 ||
        f.mChannelsPerFrame > kMaxChannels || !sizeOk ||
        f.mBytesPerFrame != f.mChannelsPerFrame * f.mBitsPerChannel / 8 ||
        (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) ||
        (!isFloat && !(f.mFormatFlags & kAudioFormatFlagIsSignedInteger)))
      return kAudioFormatUnsupportedDataFormatError;
    outDevice_ = AudioDevice::newOutput();
    outDevice_->setFailureCallback([this] { deviceFailed(); });
    // The same choice as newOutput's: any but the virtual output may wait for a server.
    outBackground_ = AudioDevice::knownBackend().value_or(AudioDevice::Backend::PulseAudio) != AudioDevice::Backend::Virtual;
    scratch_.assign(AudioDevice::fragmentFramesFor(f.mSampleRate) * 2 * f.mChannelsPerFrame, 0.0f);
  }
  return noErr;
}

BufferStorage* Queue::storageOf(AudioQueueBufferRef buffer) {
  for (auto& b : buffers_)
    if (&b->buffer == buffer) return b.get();
  return nullptr;
}

OSStatus Queue::allocate(uint32_t bytes, AudioQueueBufferRef* out) {
  if (!out || bytes == 0) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  auto storage = std::make_unique<BufferStorage>();
  storage->data.assign(bytes, 0);
  if (input_ && encoder_->hasPacketDescriptions())
    storage->descriptions.resize(bytes / 16 + 16);
  AudioQueueBuffer& b = storage->buffer;
  b.mAudioDataBytesCapacity = bytes;
  b.mAudioData = storage->data.data();
  b.mAudioDataByteSize = 0;
  b.mUserData = nullptr;
  b.mPacketDescriptionCapacity = uint32_t(storage->descriptions.size());
  b.mPacketDescriptions = storage->descriptions.empty() ? nullptr : storage->descriptions.data();
  b.mPacketDescriptionCount = 0;
  *out = &b;
  buffers_.push_back(std::move(storage));
  return noErr;
}

OSStatus Queue::freeBuffer(AudioQueueBufferRef buffer) {
  std::lock_guard lock(mutex_);
  BufferStorage* s = storageOf(buffer);
  if (!s) return kAudioQueueErr_InvalidBuffer;
  if (s->enqueued) return kAudioQueueErr_BufferInQueue;
  std::erase_if(buffers_, [&](const auto& b) { return b.get() == s; });
  return noErr;
}

OSStatus Queue::enqueue(AudioQueueBufferRef buffer) {
  std::lock_guard lock(mutex_);
  BufferStorage* s = storageOf(buffer);
  if (!s) return kAudioQueueErr_InvalidBuffer;
  if (s->enqueued) return kAudioQueueErr_BufferInQueue;
  if (input_) {
    buffer->mAudioDataByteSize = 0;
    buffer->mPacketDescriptionCount = 0;
  } else {
    if (buffer->mAudioDataByteSize == 0) return kAudioQueueErr_BufferEmpty;
    if (buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity) return kAudioQueueErr_InvalidBuffer;
    stopWhenDry_ = false;
  }
  s->enqueued = true;
  enqueued_.push_back(s);
  if (input_ && running_) drainInput();  // data may have waited for a buffer
  return noErr;
}

bool Queue::openDevice() {
  if (input_) {
    if (inDevice_->isOpen()) return true;
    AudioHardwareFormat hw = audioHardwareInputFormat();
    if (std::fabs(hw.sampleRate - deviceRate_) > 0.5) {
      NSLog("Audio queue: the hardware rate changed to %@ Hz", hw.sampleRate);
      return false;
    }
    return inDevice_->open(hw.sampleRate, hw.channels,
                           [this](const float* s, size_t n) { captured(s, n); });
  }
  if (outDevice_->isOpen()) return true;
  return outDevice_->open(format_.mSampleRate, format_.mChannelsPerFrame,
                          [this](float* out, size_t n) { return render(out, n); });
}

void Queue::closeDevice() {
  if (inDevice_) inDevice_->close();
  if (outDevice_) outDevice_->close();
}

OSStatus Queue::start() {
  if (background_) return startInBackground();
  {
    // A running queue needs nothing; answering before the control lock lets a callback (which
    // runs while the queue is running) call Start without waiting for an owner call.
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudio_ParamError;
    if (running_) return noErr;
  }
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudio_ParamError;
    if (running_) return noErr;
    if (outBackground_ && (outOpening_ || !outDevice_->isOpen())) {
      // Started once its open ends: the caller does not wait for the server.
      running_ = true;
      stopWhenDry_ = false;
      const Press pressed = std::chrono::steady_clock::now();
      openOutputInBackground(pressed);  // unless one is under way (the Prime's)
      startWhenOpen_.startPressed(pressed);
      return noErr;
    }
  }
  if (!openDevice()) return kAudioQueueErr_CannotStart;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    stopWhenDry_ = false;
  }
  bool started = input_ ? inDevice_->start() : outDevice_->start();
  std::lock_guard lock(mutex_);
  if (!started) {
    running_ = false;
    return kAudioQueueErr_CannotStart;
  }
  started_ = true;
  return noErr;
}

OSStatus Queue::prime() {
  if (background_) {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudio_ParamError;
    primedAt_ = std::chrono::steady_clock::now();  // the first start records from here
    post({TaskKind::Open, primedAt_});  // the take is made at its press: its input opens now
    return noErr;
  }
  if (outBackground_) {
    // Opened on a thread of its own, so that the caller (the window, showing a recording) never
    // waits for the sound server.
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudio_ParamError;
    openOutputInBackground(std::chrono::steady_clock::now());
    return noErr;
  }
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return kAudio_ParamError;
  }
  return openDevice() ? noErr : kAudioQueueErr_CannotStart;
}

OSStatus Queue::pause() {
  if (background_) return pauseInBackground();
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (outOpening_) {
      dropPendingStart();
      return noErr;
    }
  }
  if (input_) inDevice_->pause(); else outDevice_->pause();
  std::lock_guard lock(mutex_);
  running_ = false;
  clearMeters();
  return noErr;
}

OSStatus Queue::stop(bool immediate) {
  if (background_) return stopInBackground(immediate);
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (outOpening_) {  // nothing to play out
      dropPendingStart();
      takeBackAll();
      tempo_.close();
      return noErr;
    }
  }
  if (!input_ && !immediate) {
    std::lock_guard lock(mutex_);
    if (running_ && !enqueued_.empty()) {
      stopWhenDry_ = true;  // render() stops the queue when the last buffer has played
      return noErr;
    }
  }
  if (input_) inDevice_->stop(); else outDevice_->stop();
  std::lock_guard lock(mutex_);
  running_ = false;
  clearMeters();
  if (input_) {
    finishInputStop();
  } else {
    takeBackAll();
    tempo_.close();
  }
  return noErr;
}

OSStatus Queue::reset() {
  if (input_) {
    std::lock_guard lock(mutex_);
    takeBackAll();
    encoder_->reset();
    clearBufferMeters();
    return noErr;
  }
  // What the output device holds of the taken-back buffers goes too (a seek must not play the old
  // place first); no render runs between the two.
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (outOpening_) {  // the device holds nothing yet
      takeBackAll();
      tempo_.close();
      return noErr;
    }
  }
  outDevice_->flush([this] {
    std::lock_guard lock(mutex_);
    takeBackAll();
    tempo_.close();
  });
  return noErr;
}

void Queue::finishInputStop() {
  // Whatever was captured is encoded to the end and handed over.
  encoder_->flush();
  drainInput();
  if (!enqueued_.empty() && enqueued_.front()->buffer.mAudioDataByteSize > 0) handOver();
}

void Queue::dispose() {
  if (background_) {
    // No callback after this: every one runs under mutex_ and checks disposed_. The control thread
    // closes the device after what it is doing (an open waits for the server up to its deadline).
    std::lock_guard lock(mutex_);
    disposed_ = true;
    running_ = false;
    if (asked_ == Asked::Recording) asked_ = Asked::Paused;
    enqueued_.clear();
    buffers_.clear();
    post({TaskKind::Close, std::chrono::steady_clock::now()});
    return;
  }
  std::lock_guard control(controlMutex_);
  // An output still opening is closed by its open's thread.
  if (!locked(outOpening_)) closeDevice();  // waits for a delivery in progress; none starts afterwards
  std::lock_guard lock(mutex_);
  disposed_ = true;
  running_ = false;
  enqueued_.clear();
  buffers_.clear();
}

void Queue::deviceFailed() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  running_ = false;
  clearMeters();
  tellRunning();
}

void Queue::tellRunning() {
  if (!disposed_ && runningListener_) runningListener_(runningListenerData_, ref, kAudioQueueProperty_IsRunning);
}

// --- The output's open ---

void Queue::openOutputInBackground(Press asked) {
  if (outOpening_ || outDevice_->isOpen()) return;
  outOpening_ = true;
  startWhenOpen_.openBegun(asked);
  // The task keeps the queue alive until the open is done (a disposed queue's device is closed by
  // it); the budget counts from `asked`.
  AudioControl::shared().post([self = shared_from_this(), asked] { self->openOutput(asked); });
}

void Queue::dropPendingStart() {
  startWhenOpen_.cancel();
  running_ = false;
  clearMeters();
}

void Queue::openOutput(Press asked) {
  // No lock of the queue's is held while the server is waited for: no owner call touches the
  // device meanwhile (outOpening_).
  outDevice_->setOpenSeconds(startWhenOpen_.secondsLeft(asked, std::chrono::steady_clock::now()));
  const bool opened = outDevice_->open(format_.mSampleRate, format_.mChannelsPerFrame,
                                       [this](float* out, size_t n) { return render(out, n); });
  if (!opened) NSLog("Audio queue: the output could not be opened");
  std::lock_guard control(controlMutex_);
  std::unique_lock lock(mutex_);
  outOpening_ = false;
  if (disposed_) {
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
      if (started) {
        started_ = true;
        return;
      }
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
  running_ = false;
  clearMeters();
  tellRunning();
}

// --- The input driven from the audio control thread ---

void Queue::post(Task task) {
  tasks_.push_back(task);
  ++tasksPosted_;
  if (work_ != Work::Idle) return;
  work_ = Work::Posted;
  // The audio control thread runs them. The task keeps the queue alive until the last one is done
  // (a disposed queue's device is closed by it).
  AudioControl::shared().post([self = shared_from_this()] { self->work(); });
}

OSStatus Queue::startInBackground() {
  std::lock_guard lock(mutex_);
  if (disposed_ || stopped()) return kAudio_ParamError;
  if (wanted()) return noErr;
  asked_ = Asked::Recording;
  const Press now = std::chrono::steady_clock::now();
  // A first start soon after the Prime comes with the press that made the take: it records from
  // the Prime (a take's set-up between the two is not lost). One long after it, from the call.
  const bool samePress = !started_ && primedAt_ != Press{} && now - primedAt_ < std::chrono::milliseconds(500);
  const Press press = samePress ? primedAt_ : now;
  primedAt_ = Press{};
  post({TaskKind::Start, press});
  return noErr;
}

OSStatus Queue::pauseInBackground() {
  std::lock_guard lock(mutex_);
  if (disposed_) return kAudio_ParamError;
  if (!wanted()) return noErr;
  asked_ = Asked::Paused;
  clearMeters();
  post({TaskKind::Pause, std::chrono::steady_clock::now()});
  return noErr;
}

OSStatus Queue::stopInBackground(bool wait) {
  std::unique_lock lock(mutex_);
  if (disposed_) return kAudio_ParamError;
  if (stopped()) {
    // A stop asked for before: a waiting stop waits for its cut.
    if (wait) waitForControl(lock, [&] { return asked_ != Asked::Cutting || disposed_; });
    return noErr;
  }
  clearMeters();
  if (!started_) {
    // Nothing was captured: the opening is abandoned (the control thread closes what it opens)
    // and the take ends now, whatever the server does.
    asked_ = Asked::Abandoned;
    running_ = false;
    finishInputStop();
    post({TaskKind::Close, std::chrono::steady_clock::now()});
    return noErr;
  }
  asked_ = Asked::Cutting;
  post({TaskKind::Stop, std::chrono::steady_clock::now(), !wait});
  const uint64_t mine = tasksPosted_;
  if (wait) waitForControl(lock, [&] { return tasksDone_ >= mine || disposed_; });
  return noErr;
}

template <typename Done>
void Queue::waitForControl(std::unique_lock<std::recursive_mutex>& lock, Done done) {
  while (!taskDone_.wait_for(lock, std::chrono::milliseconds(50), done)) {
    if (!AudioControl::shared().finished()) continue;
    // The control thread ended at process exit and dropped the stop: the take ends here with
    // what was captured (nothing more is cut, and no task of this queue runs any more).
    if (asked_ != Asked::Cutting) return;
    asked_ = Asked::Stopped;
    running_ = false;
    if (!disposed_) finishInputStop();
    return;
  }
}

void Queue::work() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty()) {
    const Task task = tasks_.front();
    std::shared_ptr<AudioInputDevice> device = inDevice_;
    lock.unlock();
    switch (task.kind) {
      case TaskKind::Open:
        openAndStart(task.press, false);
        break;
      case TaskKind::Start:
        if (device && device->isOpen()) {
          {
            std::lock_guard l(mutex_);
            // Paused again before the input ever started: the resume's Start starts it, from its
            // own press (nothing from before the resume is kept).
            if (!started_ && !wanted()) break;
            running_ = !disposed_ && asked_ != Asked::Abandoned;
          }
          const bool startedNow = device->startAt(task.press);
          std::lock_guard l(mutex_);
          if (startedNow) {
            started_ = true;
          } else {
            running_ = false;
            tellRunning();  // a resume that cannot start: the input is lost
          }
        } else {
          openAndStart(task.press, true);
        }
        break;
      case TaskKind::Pause:
      case TaskKind::Stop:
        // Cut at the press. The source's frames from before it may still be on their way: the cut
        // is polled, never waited for, so the tasks of other queues run meanwhile; this queue's
        // next task waits for it.
        if (device && work_ != Work::Cutting) device->cutAt(task.press, task.kind == TaskKind::Stop);
        {
          std::lock_guard l(mutex_);
          work_ = Work::Cutting;
        }
        if (device && !device->cutFinished()) {
          AudioControl::shared().postAfter(kCutPollSeconds, [self = shared_from_this()] { self->work(); });
          return;  // the timer goes on with the tasks
        }
        {
          std::lock_guard l(mutex_);
          work_ = Work::Posted;
        }
        break;
      case TaskKind::Close:
        if (device) device->close();
        break;
    }
    lock.lock();
    tasks_.pop_front();
    if (task.kind == TaskKind::Pause && !wanted()) running_ = false;
    if (task.kind == TaskKind::Stop) {
      running_ = false;
      if (asked_ == Asked::Cutting) asked_ = Asked::Stopped;
      if (!disposed_) finishInputStop();
      if (task.tell) tellRunning();
    }
    ++tasksDone_;
    taskDone_.notify_all();
  }
  work_ = Work::Idle;
}

void Queue::openAndStart(Press press, bool start) {
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - press).count();
  };
  std::shared_ptr<AudioInputDevice> device;
  {
    std::lock_guard lock(mutex_);
    if (disposed_ || asked_ == Asked::Abandoned || (start && !wanted())) return;
    device = inDevice_;
  }
  if (!device) device = AudioDevice::newInput();
  bool opened = false;
  {
    device->setFailureCallback([this] { deviceFailed(); });
    // Opened at the rate and channels the encoder was set up for when the take was made (the
    // session may have learnt the server's own format only since): the server converts.
    if (elapsed() < kInputStartSeconds) {
      device->setOpenSeconds(kInputStartSeconds - elapsed());
      opened = device->open(deviceRate_, deviceChannels_, [this](const float* s, size_t n) { captured(s, n); });
    }
    // One that opened after its time fails all the same: the press was told by now.
    if (opened && elapsed() > kInputStartSeconds) {
      NSLog("Audio queue: the input took %@ s to open; given up", elapsed());
      device->close();
      opened = false;
    }
  }
  std::unique_lock lock(mutex_);
  inDevice_ = device;
  if (disposed_ || asked_ == Asked::Abandoned) {
    lock.unlock();
    if (opened) device->close();
    return;
  }
  if (!opened) {
    NSLog("Audio queue: the input could not be started");
    running_ = false;
    tellRunning();
    return;
  }
  if (!start) return;  // opened at the Prime: the Start that follows starts it
  if (!wanted()) {
    // Paused before the input started: nothing from before the resume is kept; the resume opens
    // it again.
    lock.unlock();
    device->close();
    return;
  }
  running_ = true;
  lock.unlock();
  const bool startedNow = device->startAt(press);
  lock.lock();
  if (!startedNow) {
    running_ = false;
    tellRunning();
    return;
  }
  started_ = true;
}

OSStatus Queue::addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc, void* data) {
  if (!proc) return kAudioQueueErr_InvalidProperty;
  std::lock_guard lock(mutex_);
  if (id == kAudioQueueProperty_IsRunning) {
    runningListener_ = proc;
    runningListenerData_ = data;
  } else if (id == kAudioQueueProperty_CurrentLevelMeter && input_) {
    meterListener_ = proc;
    meterListenerData_ = data;
  } else {
    return kAudioQueueErr_InvalidProperty;
  }
  return noErr;
}

void Queue::takeBackAll() {
  for (BufferStorage* s : enqueued_) s->enqueued = false;
  enqueued_.clear();
  playOffset_ = 0;
}

OSStatus Queue::currentTime(AudioTimeStamp* out) {
  if (!out) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  *out = AudioTimeStamp{};
  out->mSampleTime = sampleTime_;
  out->mHostTime = uint64_t(RunLoop::main().now() * 1e9);
  out->mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
  return noErr;
}

void Queue::clearMeters() { meters_.fill(AudioQueueLevelMeterState{0, 0}); }

void Queue::clearFill() {
  fillSquares_.fill(0);
  fillPeaks_.fill(0);
  fillFrames_ = 0;
}

void Queue::clearBufferMeters() {
  clearFill();
  handedMeters_.fill(AudioQueueLevelMeterState{0, 0});
}

void Queue::measure(const float* samples, size_t frames, uint32_t channels) {
  if (!metering_ || frames == 0) return;
  std::array<double, kMaxChannels> sum{};
  std::array<float, kMaxChannels> peak{};
  uint32_t used = std::min<uint32_t>(channels, kMaxChannels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < used; ++c) {
      float v = std::fabs(samples[i * channels + c]);
      sum[c] += double(v) * v;
      peak[c] = std::max(peak[c], v);
    }
  }
  // Meters are reported per channel of the queue's format; a narrower device repeats its last.
  for (uint32_t c = 0; c < kMaxChannels; ++c) {
    uint32_t from = std::min(c, used - 1);
    meters_[c].mAveragePower = float(std::sqrt(sum[from] / double(frames)));
    meters_[c].mPeakPower = std::min(1.0f, peak[from]);
    if (input_) {
      fillSquares_[c] += sum[from];
      fillPeaks_[c] = std::max(fillPeaks_[c], peak[from]);
    }
  }
  if (input_) fillFrames_ += double(frames);
}

void Queue::captured(const float* samples, size_t frames) {
  std::lock_guard lock(mutex_);
  if (!running_ || disposed_) return;
  measure(samples, frames, inDevice_->channels());
  sampleTime_ += double(frames) * format_.mSampleRate / deviceRate_;
  encoder_->push(samples, frames);
  drainInput();
  if (meterListener_ && metering_ && running_ && frames > 0)
    meterListener_(meterListenerData_, ref, kAudioQueueProperty_CurrentLevelMeter);
}

// Moves converted data into the enqueued buffers, handing each over when the next frame or
// packet no longer fits. Data that finds no buffer waits (PCM) or queues (packets).
void Queue::drainInput() {
  while (!enqueued_.empty()) {
    BufferStorage* s = enqueued_.front();
    AudioQueueBuffer& b = s->buffer;
    uint32_t room = b.mAudioDataBytesCapacity - b.mAudioDataByteSize;
    if (encoder_->isPCM()) {
      size_t available = encoder_->pcmBytesAvailable();
      uint32_t frameBytes = format_.mBytesPerFrame;
      size_t take = std::min<size_t>(available, room) / frameBytes * frameBytes;
      if (take > 0) {
        if (b.mAudioDataByteSize == 0) bufferStart_ = framesIntoBuffers_;
        std::memcpy(static_cast<uint8_t*>(b.mAudioData) + b.mAudioDataByteSize, encoder_->pcmBytes(), take);
        b.mAudioDataByteSize += uint32_t(take);
        encoder_->consumePcm(take);
        framesIntoBuffers_ += double(take / frameBytes);
      }
      if (b.mAudioDataBytesCapacity - b.mAudioDataByteSize < frameBytes || holdsHandOverTime(b)) {
        handOver();
        continue;
      }
      if (encoder_->pcmBytesAvailable() == 0) return;
      continue;
    }
    auto& packets = encoder_->packets();
    if (packets.empty()) return;
    auto& p = packets.front();
    bool descsFull = encoder_->hasPacketDescriptions() && b.mPacketDescriptionCount >= b.mPacketDescriptionCapacity;
    if (p.data.size() > room || descsFull) {
      if (b.mAudioDataByteSize == 0) {
        NSLog("Audio queue: a %@-byte packet does not fit a %@-byte buffer; dropped", p.data.size(),
              b.mAudioDataBytesCapacity);
        framesIntoBuffers_ += p.frames;
        packets.pop_front();
        continue;
      }
      handOver();
      continue;
    }
    if (b.mAudioDataByteSize == 0) bufferStart_ = framesIntoBuffers_;
    if (encoder_->hasPacketDescriptions()) {
      AudioStreamPacketDescription& d = b.mPacketDescriptions[b.mPacketDescriptionCount++];
      d.mStartOffset = b.mAudioDataByteSize;
      d.mDataByteSize = uint32_t(p.data.size());
      d.mVariableFramesInPacket = p.frames == format_.mFramesPerPacket ? 0 : p.frames;
    }
    std::memcpy(static_cast<uint8_t*>(b.mAudioData) + b.mAudioDataByteSize, p.data.data(), p.data.size());
    b.mAudioDataByteSize += uint32_t(p.data.size());
    framesIntoBuffers_ += p.frames;
    packets.pop_front();
    if (holdsHandOverTime(b)) handOver();
  }
  // No buffer: PCM waits in the encoder's FIFO; packets wait in its list.
}

bool Queue::holdsHandOverTime(const AudioQueueBuffer& b) const {
  return b.mAudioDataByteSize > 0 && framesIntoBuffers_ - bufferStart_ >= kHandOverSeconds * format_.mSampleRate;
}

void Queue::handOver() {
  BufferStorage* s = enqueued_.front();
  enqueued_.pop_front();
  s->enqueued = false;
  AudioQueueBuffer& b = s->buffer;
  AudioTimeStamp stamp{};
  stamp.mSampleTime = bufferStart_;
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  uint32_t packets = 0;
  const AudioStreamPacketDescription* descs = nullptr;
  if (encoder_->hasPacketDescriptions()) {
    packets = b.mPacketDescriptionCount;
    descs = b.mPacketDescriptions;
  } else if (format_.mBytesPerPacket > 0) {
    packets = b.mAudioDataByteSize / format_.mBytesPerPacket;
  }
  // The callback judges the buffer by the meter it reads: for that call the meter covers every
  // fragment measured since the last hand-over. One that follows another with no fragment between
  // (the encoder's tail at a stop) came from the same fragments and shows the same. The live
  // meter is back afterwards (no other thread reads it meanwhile: the callback runs under mutex_).
  if (fillFrames_ > 0) {
    for (size_t c = 0; c < kMaxChannels; ++c)
      handedMeters_[c] = {float(std::sqrt(fillSquares_[c] / fillFrames_)), std::min(1.0f, fillPeaks_[c])};
    clearFill();
  }
  const auto live = meters_;
  meters_ = handedMeters_;
  if (inputCallback) inputCallback(userData, ref, &b, &stamp, packets, descs);
  meters_ = live;
}

// Output: converts queued PCM into float frames, returning buffers as they are used up.
size_t Queue::readSource(float* out, size_t frames) {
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

size_t Queue::render(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  if (!running_ || disposed_) return 0;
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
    if (stopWhenDry_ && enqueued_.empty()) {
      running_ = false;  // the device idles until Start or Dispose
      stopWhenDry_ = false;
    }
  }
  return produced;
}

OSStatus Queue::propertySize(AudioQueuePropertyID id, uint32_t* size) {
  if (!size) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  switch (id) {
    case kAudioQueueProperty_IsRunning:
    case kAudioQueueProperty_InputStarted:
    case kAudioQueueProperty_InputCutPending:
    case kAudioQueueProperty_EnableLevelMetering:
    case kAudioQueueProperty_EnableTimePitch:
    case kAudioQueueProperty_MaximumOutputPacketSize: *size = sizeof(uint32_t); return noErr;
    case kAudioQueueProperty_StreamDescription: *size = sizeof(AudioStreamBasicDescription); return noErr;
    case kAudioQueueProperty_CurrentLevelMeter:
    case kAudioQueueProperty_CurrentLevelMeterDB:
      *size = uint32_t(sizeof(AudioQueueLevelMeterState) * format_.mChannelsPerFrame);
      return noErr;
    case kAudioQueueProperty_MagicCookie:
      *size = input_ ? uint32_t(encoder_->magicCookie().size()) : 0;
      return noErr;
    default: return kAudioQueueErr_InvalidProperty;
  }
}

OSStatus Queue::getProperty(AudioQueuePropertyID id, void* data, uint32_t* size) {
  if (!data || !size) return kAudio_ParamError;
  if (id == kAudioQueueProperty_OutputLatency) {
    // The device counts what it holds under a lock of its own: no wait for a render in progress.
    if (input_) return kAudioQueueErr_InvalidProperty;
    const double seconds = locked(outOpening_) ? 0.0 : outDevice_->latency();  // none held while opening
    if (*size < sizeof seconds) return kAudioQueueErr_InvalidPropertySize;
    std::memcpy(data, &seconds, sizeof seconds);
    *size = sizeof seconds;
    return noErr;
  }
  std::lock_guard lock(mutex_);
  auto putU32 = [&](uint32_t v) {
    if (*size < sizeof v) return kAudioQueueErr_InvalidPropertySize;
    std::memcpy(data, &v, sizeof v);
    *size = sizeof v;
    return noErr;
  };
  switch (id) {
    case kAudioQueueProperty_IsRunning: return putU32(running_ ? 1 : 0);
    case kAudioQueueProperty_InputStarted:
      if (!input_) return kAudioQueueErr_InvalidProperty;
      return putU32(started_ ? 1 : 0);
    case kAudioQueueProperty_InputCutPending:
      if (!input_) return kAudioQueueErr_InvalidProperty;
      return putU32(asked_ == Asked::Cutting ? 1 : 0);
    case kAudioQueueProperty_EnableLevelMetering: return putU32(metering_ ? 1 : 0);
    case kAudioQueueProperty_EnableTimePitch: return putU32(timePitch_ ? 1 : 0);
    case kAudioQueueProperty_MaximumOutputPacketSize:
      return putU32(input_ ? encoder_->maximumPacketSize() : format_.mBytesPerPacket);
    case kAudioQueueProperty_StreamDescription:
      if (*size < sizeof format_) return kAudioQueueErr_InvalidPropertySize;
      std::memcpy(data, &format_, sizeof format_);
      *size = sizeof format_;
      return noErr;
    case kAudioQueueProperty_CurrentLevelMeter:
    case kAudioQueueProperty_CurrentLevelMeterDB: {
      if (!metering_) return kAudioQueueErr_InvalidPropertyValue;
      uint32_t count = std::min<uint32_t>(*size / sizeof(AudioQueueLevelMeterState), format_.mChannelsPerFrame);
      if (count == 0) return kAudioQueueErr_InvalidPropertySize;
      auto* out = static_cast<AudioQueueLevelMeterState*>(data);
      for (uint32_t c = 0; c < count; ++c) {
        out[c] = meters_[c];
        if (id == kAudioQueueProperty_CurrentLevelMeterDB)
          out[c] = {toDB(meters_[c].mAveragePower), toDB(meters_[c].mPeakPower)};
      }
      *size = count * uint32_t(sizeof(AudioQueueLevelMeterState));
      return noErr;
    }
    case kAudioQueueProperty_MagicCookie: {
      std::vector<uint8_t> cookie = input_ ? encoder_->magicCookie() : std::vector<uint8_t>{};
      if (*size < cookie.size()) return kAudioQueueErr_InvalidPropertySize;
      if (!cookie.empty()) std::memcpy(data, cookie.data(), cookie.size());
      *size = uint32_t(cookie.size());
      return noErr;
    }
    default: return kAudioQueueErr_InvalidProperty;
  }
}

OSStatus Queue::setProperty(AudioQueuePropertyID id, const void* data, uint32_t size) {
  if (!data) return kAudio_ParamError;
  uint32_t v = 0;
  if (size < sizeof v) return kAudioQueueErr_InvalidPropertySize;
  std::memcpy(&v, data, sizeof v);
  // The render path builds the filter only for a rate other than 1: load its library first, and
  // outside the lock the render path takes.
  if (id == kAudioQueueProperty_EnableTimePitch && v != 0 && locked(playRate_) != 1.0f) AudioTimePitch::prepare();
  std::lock_guard lock(mutex_);
  switch (id) {
    case kAudioQueueProperty_EnableLevelMetering:
      metering_ = v != 0;
      clearMeters();
      clearBufferMeters();
      return noErr;
    case kAudioQueueProperty_EnableTimePitch:
      if (input_) return kAudioQueueErr_InvalidProperty;
      timePitch_ = v != 0;
      return noErr;
    default: return kAudioQueueErr_InvalidProperty;
  }
}

OSStatus Queue::setParameter(AudioQueueParameterID id, float value) {
  if (id == kAudioQueueParam_PlayRate && value != 1.0f && value >= 0.5f && value <= 2.0f && locked(timePitch_))
    AudioTimePitch::prepare();  // as in setProperty
  std::lock_guard lock(mutex_);
  if (id == kAudioQueueParam_Volume) {
    if (!(value >= 0 && value <= 1)) return kAudioQueueErr_InvalidParameter;
    volume_ = value;
    return noErr;
  }
  if (id == kAudioQueueParam_PlayRate && !input_) {
    if (!(value >= 0.5f && value <= 2.0f)) return kAudioQueueErr_InvalidParameter;
    playRate_ = value;
    return noErr;
  }
  return kAudioQueueErr_InvalidParameter;
}

OSStatus Queue::getParameter(AudioQueueParameterID id, float* value) {
  if (!value) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  if (id == kAudioQueueParam_Volume) *value = volume_;
  else if (id == kAudioQueueParam_PlayRate && !input_) *value = playRate_;
  else return kAudioQueueErr_InvalidParameter;
  return noErr;
}

OSStatus newQueue(bool input, const AudioStreamBasicDescription* format, void* callback,
                  void* userData, RunLoop* runLoop, uint32_t flags, AudioQueueRef* out) {
  if (!format || !callback || !out || runLoop || flags != 0) return kAudio_ParamError;
  *out = nullptr;
  auto queue = std::make_shared<Queue>(input, *format);
  if (input) queue->inputCallback = reinterpret_cast<AudioQueueInputCallback>(callback);
  else queue->outputCallback = reinterpret_cast<AudioQueueOutputCallback>(callback);
  queue->userData = userData;
  OSStatus status = queue->init();
  if (status == kAudioQueueErr_InvalidDevice) {
    NSLog("Audio queue: there is no audio input");
    return status;
  }
  if (status != noErr) {
    NSLog("Audio queue: unsupported stream description (%@)", status);
    return status;
  }
  *out = registerQueue(std::move(queue));
  return noErr;
}

}  // namespace

OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat, AudioQueueInputCallback inCallbackProc,
                            void* inUserData, RunLoop* inCallbackRunLoop, const char*, uint32_t inFlags,
                            AudioQueueRef* outAQ) {
  return newQueue(true, inFormat, reinterpret_cast<void*>(inCallbackProc), inUserData, inCallbackRunLoop,
                  inFlags, outAQ);
}

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, RunLoop* inCallbackRunLoop, const char*, uint32_t inFlags,
                             AudioQueueRef* outAQ) {
  return newQueue(false, inFormat, reinterpret_cast<void*>(inCallbackProc), inUserData, inCallbackRunLoop,
                  inFlags, outAQ);
}

#define WITH_QUEUE(ref)               \
  auto queue = find(ref);             \
  if (!queue) return kAudio_ParamError;

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, uint32_t inBufferByteSize, AudioQueueBufferRef* outBuffer) {
  WITH_QUEUE(inAQ) return queue->allocate(inBufferByteSize, outBuffer);
}
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer) {
  WITH_QUEUE(inAQ) return queue->freeBuffer(inBuffer);
}
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, uint32_t,
                                 const AudioStreamPacketDescription*) {
  WITH_QUEUE(inAQ) return queue->enqueue(inBuffer);
}
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime) {
  WITH_QUEUE(inAQ)
  if (inStartTime) return kAudio_ParamError;
  return queue->start();
}
OSStatus AudioQueuePrime(AudioQueueRef inAQ, uint32_t inNumberOfFramesToPrepare, uint32_t* outNumberOfFramesPrepared) {
  if (inNumberOfFramesToPrepare != 0 || outNumberOfFramesPrepared) return kAudio_ParamError;
  WITH_QUEUE(inAQ) return queue->prime();
}
OSStatus AudioQueuePause(AudioQueueRef inAQ) { WITH_QUEUE(inAQ) return queue->pause(); }
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate) { WITH_QUEUE(inAQ) return queue->stop(inImmediate); }
OSStatus AudioQueueReset(AudioQueueRef inAQ) { WITH_QUEUE(inAQ) return queue->reset(); }
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool) {
  std::shared_ptr<Queue> queue;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = gQueues.find(reinterpret_cast<uintptr_t>(inAQ));
    if (it == gQueues.end()) return kAudio_ParamError;
    queue = std::move(it->second);
    gQueues.erase(it);
  }
  queue->dispose();
  return noErr;
}
OSStatus AudioQueueGetCurrentTime(AudioQueueRef inAQ, void* inTimeline, AudioTimeStamp* outTimeStamp,
                                  bool* outTimelineDiscontinuity) {
  WITH_QUEUE(inAQ)
  if (inTimeline) return kAudio_ParamError;
  if (outTimelineDiscontinuity) *outTimelineDiscontinuity = false;
  return queue->currentTime(outTimeStamp);
}
OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID, uint32_t* outDataSize) {
  WITH_QUEUE(inAQ) return queue->propertySize(inID, outDataSize);
}
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData, uint32_t* ioDataSize) {
  WITH_QUEUE(inAQ) return queue->getProperty(inID, outData, ioDataSize);
}
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               uint32_t inDataSize) {
  WITH_QUEUE(inAQ) return queue->setProperty(inID, inData, inDataSize);
}
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData) {
  WITH_QUEUE(inAQ) return queue->addListener(inID, inProc, inUserData);
}
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID, AudioQueueParameterValue inValue) {
  WITH_QUEUE(inAQ) return queue->setParameter(inParamID, inValue);
}
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue) {
  WITH_QUEUE(inAQ) return queue->getParameter(inParamID, outValue);
}
