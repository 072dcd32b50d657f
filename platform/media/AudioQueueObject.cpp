#include "platform/media/AudioQueueObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioHardware.h"

namespace {

constexpr float kSilenceDB = -120.0f;

float toDB(float linear) {
  if (linear <= 0.000001f) return kSilenceDB;
  return std::max(kSilenceDB, 20.0f * std::log10(linear));
}

}  // namespace

OSStatus AudioQueueObject::init() {
  if (input_) {
    OSStatus status = AudioQueueEncoder::check(format_);
    if (status != noErr) return status;
    encoder_ = std::make_unique<AudioQueueEncoder>(format_);
    AudioHardwareFormat hw = audioHardwareInputFormat();
    deviceRate_ = hw.sampleRate;
    deviceChannels_ = hw.channels;
    // Any input but the virtual one is made, opened and driven on the audio control thread:
    // making it asks for the back end, which may wait for the sound server's probe. Its encoder
    // is opened at the Prime, once the input's open is under way.
    if (!AudioDevice::virtualChosen()) {
      background_ = true;
      return noErr;
    }
    status = openEncoder();
    if (status != noErr) return status;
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

AudioQueueObject::BufferStorage* AudioQueueObject::storageOf(AudioQueueBufferRef buffer) {
  for (auto& b : buffers_)
    if (&b->buffer == buffer) return b.get();
  return nullptr;
}

OSStatus AudioQueueObject::allocate(uint32_t bytes, AudioQueueBufferRef* out) {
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

OSStatus AudioQueueObject::freeBuffer(AudioQueueBufferRef buffer) {
  std::lock_guard lock(mutex_);
  BufferStorage* s = storageOf(buffer);
  if (!s) return kAudioQueueErr_InvalidBuffer;
  if (s->enqueued) return kAudioQueueErr_BufferInQueue;
  std::erase_if(buffers_, [&](const auto& b) { return b.get() == s; });
  return noErr;
}

OSStatus AudioQueueObject::enqueue(AudioQueueBufferRef buffer) {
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
    if (run_ == Run::Draining) run_ = Run::Running;  // plays on after this buffer too
  }
  s->enqueued = true;
  enqueued_.push_back(s);
  if (input_ && running()) drainInput();  // data may have waited for a buffer
  return noErr;
}

bool AudioQueueObject::openDevice() {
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

void AudioQueueObject::closeDevice() {
  if (inDevice_) inDevice_->close();
  if (outDevice_) outDevice_->close();
}

OSStatus AudioQueueObject::start() {
  if (background_) return startInBackground();
  {
    // A running queue needs nothing; answering before the control lock lets a callback (which
    // runs while the queue is running) call Start without waiting for an owner call.
    std::lock_guard lock(mutex_);
    if (disposed()) return kAudio_ParamError;
    if (running()) return noErr;
  }
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (disposed()) return kAudio_ParamError;
    if (running()) return noErr;
    if (outBackground_ && (outOpening_ || !outDevice_->isOpen())) {
      // Started once its open ends: the caller does not wait for the server.
      setRunning(true);
      const Press pressed = std::chrono::steady_clock::now();
      openOutputInBackground(pressed);  // unless one is under way (the Prime's)
      startWhenOpen_.startPressed(pressed);
      return noErr;
    }
  }
  if (!openDevice()) return kAudioQueueErr_CannotStart;
  {
    std::lock_guard lock(mutex_);
    setRunning(true);
  }
  bool started = input_ ? inDevice_->start() : outDevice_->start();
  std::lock_guard lock(mutex_);
  if (!started) {
    setRunning(false);
    return kAudioQueueErr_CannotStart;
  }
  started_ = true;
  return noErr;
}

OSStatus AudioQueueObject::openEncoder() {
  if (!input_ || encoderOpen_) return noErr;
  const OSStatus status = encoder_->open(deviceRate_, deviceChannels_);
  encoderOpen_ = status == noErr;
  return status;
}

OSStatus AudioQueueObject::prime() {
  if (background_) {
    {
      std::lock_guard lock(mutex_);
      if (disposed()) return kAudio_ParamError;
      primedAt_ = std::chrono::steady_clock::now();  // the first start records from here
      post({TaskKind::Open, primedAt_});  // the take is made at its press: its input opens now
    }
    // The encoder is set up while the input opens (an AAC encoder takes tens of milliseconds, the
    // first one loads the codec libraries): a source that keeps nothing from before a stream
    // links would lose that time from the take's start.
    return openEncoder();
  }
  if (outBackground_) {
    // Opened on a thread of its own, so that the caller (the window, showing a recording) never
    // waits for the sound server.
    std::lock_guard lock(mutex_);
    if (disposed()) return kAudio_ParamError;
    openOutputInBackground(std::chrono::steady_clock::now());
    return noErr;
  }
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (disposed()) return kAudio_ParamError;
  }
  return openDevice() ? noErr : kAudioQueueErr_CannotStart;
}

OSStatus AudioQueueObject::pause() {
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
  setRunning(false);
  clearMeters();
  return noErr;
}

OSStatus AudioQueueObject::stop(bool immediate, bool* cutPending) {
  if (background_) return stopInBackground(immediate, cutPending);
  std::lock_guard control(controlMutex_);
  {
    std::lock_guard lock(mutex_);
    if (outOpening_) {  // nothing to play out
      dropPendingStart();
      emptyOutput();
      return noErr;
    }
  }
  if (!input_ && !immediate) {
    std::lock_guard lock(mutex_);
    if (running() && !enqueued_.empty()) {
      run_ = Run::Draining;  // render() stops the queue when the last buffer has played
      return noErr;
    }
  }
  if (input_) inDevice_->stop(); else outDevice_->stop();
  std::lock_guard lock(mutex_);
  setRunning(false);
  clearMeters();
  if (input_) {
    finishInputStop();
  } else {
    emptyOutput();
  }
  return noErr;
}

OSStatus AudioQueueObject::reset() {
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
      emptyOutput();
      return noErr;
    }
  }
  outDevice_->flush([this] {
    std::lock_guard lock(mutex_);
    emptyOutput();
  });
  return noErr;
}

void AudioQueueObject::dispose() {
  if (background_) {
    // No callback after this: every one runs under mutex_ and checks run_. The control thread
    // closes the device after what it is doing (an open waits for the server up to its deadline).
    std::lock_guard lock(mutex_);
    run_ = Run::Disposed;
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
  run_ = Run::Disposed;
  enqueued_.clear();
  buffers_.clear();
}

void AudioQueueObject::deviceFailed() {
  std::lock_guard lock(mutex_);
  if (!running()) return;
  setRunning(false);
  clearMeters();
  if (input_) tellInputFailed(); else tellRunning();
}

void AudioQueueObject::tellRunning() {
  if (!disposed() && runningListener_) runningListener_(runningListenerData_, ref, kAudioQueueProperty_IsRunning);
}

void AudioQueueObject::tellInput(AudioQueueInputEvent event) {
  if (!disposed() && inputListener_) inputListener_(inputListenerData_, ref, event);
}

void AudioQueueObject::tellInputFailed() {
  tellInput(started_ ? AudioQueueInputEvent::Lost : AudioQueueInputEvent::CouldNotStart);
}

OSStatus AudioQueueObject::setInputEventListener(AudioQueueInputEventProc proc, void* data) {
  if (!input_) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  inputListener_ = proc;
  inputListenerData_ = data;
  return noErr;
}

OSStatus AudioQueueObject::addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc, void* data) {
  if (!proc) return kAudioQueueErr_InvalidProperty;
  std::lock_guard lock(mutex_);
  if (id == kAudioQueueProperty_IsRunning && !input_) {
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

void AudioQueueObject::emptyOutput() {
  takeBackAll();
  tempo_.close();  // what the filter holds came from those buffers; it is built again at the next play
}

void AudioQueueObject::takeBackAll() {
  for (BufferStorage* s : enqueued_) s->enqueued = false;
  enqueued_.clear();
  playOffset_ = 0;
}

OSStatus AudioQueueObject::currentTime(AudioTimeStamp* out) {
  if (!out) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  *out = AudioTimeStamp{};
  out->mSampleTime = sampleTime_;
  out->mHostTime = uint64_t(RunLoop::main().now() * 1e9);
  out->mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
  return noErr;
}

void AudioQueueObject::clearMeters() { meters_.fill(AudioQueueLevelMeterState{0, 0}); }

void AudioQueueObject::clearFill() {
  fillSquares_.fill(0);
  fillPeaks_.fill(0);
  fillFrames_ = 0;
}

void AudioQueueObject::clearBufferMeters() {
  clearFill();
  handedMeters_.fill(AudioQueueLevelMeterState{0, 0});
}

void AudioQueueObject::measure(const float* samples, size_t frames, uint32_t channels) {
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

OSStatus AudioQueueObject::propertySize(AudioQueuePropertyID id, uint32_t* size) {
  if (!size) return kAudio_ParamError;
  if (id == kAudioQueueProperty_MagicCookie) {
    if (OSStatus status = openEncoder(); status != noErr) return status;  // the cookie is the codec's
  }
  std::lock_guard lock(mutex_);
  switch (id) {
    case kAudioQueueProperty_IsRunning:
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

OSStatus AudioQueueObject::getProperty(AudioQueuePropertyID id, void* data, uint32_t* size) {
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
  if (id == kAudioQueueProperty_MagicCookie) {
    if (OSStatus status = openEncoder(); status != noErr) return status;
  }
  std::lock_guard lock(mutex_);
  auto putU32 = [&](uint32_t v) {
    if (*size < sizeof v) return kAudioQueueErr_InvalidPropertySize;
    std::memcpy(data, &v, sizeof v);
    *size = sizeof v;
    return noErr;
  };
  switch (id) {
    case kAudioQueueProperty_IsRunning: return putU32(running() ? 1 : 0);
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

OSStatus AudioQueueObject::setProperty(AudioQueuePropertyID id, const void* data, uint32_t size) {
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

OSStatus AudioQueueObject::setParameter(AudioQueueParameterID id, float value) {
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

OSStatus AudioQueueObject::getParameter(AudioQueueParameterID id, float* value) {
  if (!value) return kAudio_ParamError;
  std::lock_guard lock(mutex_);
  if (id == kAudioQueueParam_Volume) *value = volume_;
  else if (id == kAudioQueueParam_PlayRate && !input_) *value = playRate_;
  else return kAudioQueueErr_InvalidParameter;
  return noErr;
}
