// The input side of an audio queue: the capture path (device fragments encoded into the
// enqueued buffers and handed over) and the input driven from the audio control thread.
#include "platform/media/AudioQueueObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioControl.h"

namespace {

// An input buffer is handed over once it holds this much audio, full or not: a compressed format
// fills a buffer sized for PCM only after many seconds, and whatever waits in a buffer is lost
// when the process is killed.
constexpr double kHandOverSeconds = 0.5;
// An input that has not started this long after the press that asked for it fails the start: a
// slow server or a resuming device gets this much time, then the take says it cannot record.
constexpr double kInputStartSeconds = 5.0;
// How often the audio control thread looks whether an input's cut has finished.
constexpr double kCutPollSeconds = 0.01;

}  // namespace

void AudioQueueObject::finishInputStop() {
  // Whatever was captured is encoded to the end and handed over.
  encoder_->flush();
  drainInput();
  if (!enqueued_.empty() && enqueued_.front()->buffer.mAudioDataByteSize > 0) handOver();
}

void AudioQueueObject::post(Task task) {
  tasks_.push_back(task);
  ++tasksPosted_;
  if (work_ != Work::Idle) return;
  work_ = Work::Posted;
  // The audio control thread runs them. The task keeps the queue alive until the last one is done
  // (a disposed queue's device is closed by it).
  AudioControl::shared().post([self = shared_from_this()] { self->work(); });
}

OSStatus AudioQueueObject::startInBackground() {
  if (OSStatus status = openEncoder(); status != noErr) return status;  // a queue started unprimed
  std::lock_guard lock(mutex_);
  if (disposed() || stopped()) return kAudio_ParamError;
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

OSStatus AudioQueueObject::pauseInBackground() {
  std::lock_guard lock(mutex_);
  if (disposed()) return kAudio_ParamError;
  if (!wanted()) return noErr;
  asked_ = Asked::Paused;
  clearMeters();
  post({TaskKind::Pause, std::chrono::steady_clock::now()});
  return noErr;
}

OSStatus AudioQueueObject::stopInBackground(bool wait, bool* cutPending) {
  std::unique_lock lock(mutex_);
  if (disposed()) return kAudio_ParamError;
  if (stopped()) {
    // A stop asked for before: a waiting stop waits for its cut.
    if (wait) waitForControl(lock, [&] { return asked_ != Asked::Cutting || disposed(); });
    return noErr;
  }
  clearMeters();
  if (!started_) {
    // Nothing was captured: the opening is abandoned (the control thread closes what it opens)
    // and the take ends now, whatever the server does.
    asked_ = Asked::Abandoned;
    setRunning(false);
    finishInputStop();
    post({TaskKind::Close, std::chrono::steady_clock::now()});
    return noErr;
  }
  asked_ = Asked::Cutting;
  post({TaskKind::Stop, std::chrono::steady_clock::now(), !wait});
  if (cutPending) *cutPending = !wait;
  const uint64_t mine = tasksPosted_;
  if (wait) waitForControl(lock, [&] { return tasksDone_ >= mine || disposed(); });
  return noErr;
}

template <typename Done>
void AudioQueueObject::waitForControl(std::unique_lock<std::recursive_mutex>& lock, Done done) {
  while (!taskDone_.wait_for(lock, std::chrono::milliseconds(50), done)) {
    if (!AudioControl::shared().finished()) continue;
    // The control thread ended at process exit and dropped the stop: the take ends here with
    // what was captured (nothing more is cut, and no task of this queue runs any more).
    if (asked_ != Asked::Cutting) return;
    asked_ = Asked::Stopped;
    setRunning(false);
    if (!disposed()) finishInputStop();
    return;
  }
}

void AudioQueueObject::work() {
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
            setRunning(asked_ != Asked::Abandoned);
          }
          const bool startedNow = device->startAt(task.press);
          std::lock_guard l(mutex_);
          if (startedNow) {
            started_ = true;
          } else {
            failedToStart();  // a resume that cannot start: the input is lost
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
    if (task.kind == TaskKind::Pause && !wanted()) setRunning(false);
    if (task.kind == TaskKind::Stop) {
      setRunning(false);
      if (asked_ == Asked::Cutting) asked_ = Asked::Stopped;
      if (!disposed()) finishInputStop();
      if (task.tell) tellInput(AudioQueueInputEvent::CutFinished);
    }
    ++tasksDone_;
    taskDone_.notify_all();
  }
  work_ = Work::Idle;
}

void AudioQueueObject::openAndStart(Press press, bool start) {
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - press).count();
  };
  std::shared_ptr<AudioInputDevice> device;
  {
    std::lock_guard lock(mutex_);
    if (disposed() || asked_ == Asked::Abandoned || (start && !wanted())) return;
    device = inDevice_;
  }
  if (!device) {
    // Set once, before the first open: a device opened before may still be delivering, and its
    // delivery thread calls this.
    device = AudioDevice::newInput();
    device->setFailureCallback([this] { deviceFailed(); });
  }
  bool opened = false;
  {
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
  if (disposed() || asked_ == Asked::Abandoned) {
    lock.unlock();
    if (opened) device->close();
    return;
  }
  if (!opened) {
    NSLog("Audio queue: the input could not be started");
    setRunning(false);
    // The Prime's open, with a Start asked for since: that Start's task follows, opens again within
    // its own time and tells the outcome once.
    if (!start && wanted()) return;
    tellInputFailed();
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
  setRunning(true);
  lock.unlock();
  const bool startedNow = device->startAt(press);
  lock.lock();
  if (!startedNow) {
    failedToStart();
    return;
  }
  started_ = true;
}

void AudioQueueObject::failedToStart() {
  // A device that failed during the start has told it already (deviceFailed, which stops the run).
  if (!running()) return;
  setRunning(false);
  tellInputFailed();
}

void AudioQueueObject::captured(const float* samples, size_t frames) {
  std::lock_guard lock(mutex_);
  if (!running()) return;
  measure(samples, frames, inDevice_->channels());
  sampleTime_ += double(frames) * format_.mSampleRate / deviceRate_;
  encoder_->push(samples, frames);
  drainInput();
  if (meterListener_ && metering_ && running() && frames > 0)
    meterListener_(meterListenerData_, ref, kAudioQueueProperty_CurrentLevelMeter);
}

// Moves converted data into the enqueued buffers, handing each over when the next frame or
// packet no longer fits. Data that finds no buffer waits (PCM) or queues (packets).
void AudioQueueObject::drainInput() {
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

bool AudioQueueObject::holdsHandOverTime(const AudioQueueBuffer& b) const {
  return b.mAudioDataByteSize > 0 && framesIntoBuffers_ - bufferStart_ >= kHandOverSeconds * format_.mSampleRate;
}

void AudioQueueObject::handOver() {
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
