#include "audio/Recorder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio/AACRecorder.h"
#include "audio/AIFCRecorder.h"
#include "audio/AIFFRecorder.h"
#include "audio/AMRRecorder.h"
#include "audio/CAFRecorder.h"
#include "audio/ID3Tags.h"
#include "audio/M4ARecorder.h"
#include "audio/MP3Recorder.h"
#include "audio/MP4Recorder.h"
#include "audio/WAVRecorder.h"
#include "library/Helper.h"
#include "library/Settings.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"

namespace {

const std::string kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
const std::string kWillResignActive = "UIApplicationWillResignActiveNotification";
const std::string kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const std::string kWillTerminate = "UIApplicationWillTerminateNotification";

constexpr double kBackgroundLimit = 172800;  // 48 hours
// String-table keys of the reasons a take ends by itself.
constexpr const char* kSizeLimitReason = "RecorderStoppedAtSizeLimit";
constexpr const char* kTimedEndReason = "RecorderStoppedAtTimedEnd";

std::atomic<uint64_t> sizeLimitForTesting{0};

template <class T>
std::optional<T> userInfoValue(const NSNotification& note, const std::string& key) {
  auto it = note.userInfo.find(key);
  if (it == note.userInfo.end()) return std::nullopt;
  if (const T* v = std::any_cast<T>(&it->second)) return *v;
  return std::nullopt;
}

std::string errnoText(int error) { return std::strerror(error); }

// The locale's time format may put a no-break space (U+00A0) or a narrow one (U+202F) before
// "AM"/"PM"; a take's name gets plain spaces so that it can be typed in a shell.
std::string plainSpaces(std::string name) {
  for (std::string_view special : {std::string_view("\u00A0"), std::string_view("\u202F")})
    for (size_t at = name.find(special); at != std::string::npos; at = name.find(special, at + 1))
      name.replace(at, special.size(), " ");
  return name;
}

// Why a write through the audio-file service failed: the service reports only a status, so a full
// volume is recognised from its free space.
std::string writeFailureText(const std::string& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) == 0 && uint64_t(st.f_bavail) * st.f_frsize < 64 * 1024)
    return errnoText(ENOSPC);
  return "the file could not be written";
}

}  // namespace

// --- Factory ---

void Recorder::FinishingDelete::operator()(Recorder* recorder) const {
  recorder->finishOnDestruction();
  delete recorder;
}

template <class Format>
std::shared_ptr<Recorder> Recorder::make() {
  return std::shared_ptr<Recorder>(new Format(), FinishingDelete{});
}

std::shared_ptr<Recorder> Recorder::recorderForFormat(int recordingFormat) {
  switch (recordingFormat) {
    case 1: return make<M4ARecorder>();
    case 2: return make<AACRecorder>();
    case 3: return make<MP4Recorder>();
    case 4: return make<CAFRecorder>();
    case 5: return make<AIFCRecorder>();
    case 6: return make<AIFFRecorder>();
    case 7: return make<WAVRecorder>();
    case 8: return make<AMRRecorder>();
    default: return make<MP3Recorder>();
  }
}

std::shared_ptr<Recorder> Recorder::createInstanceWithPath(const std::string& folder, int recordingFormat) {
  auto recorder = recorderForFormat(recordingFormat);
  recorder->initWithPath(folder);
  return recorder;
}

std::shared_ptr<Recorder> Recorder::createInstanceWithPath(const std::string& folder) {
  return createInstanceWithPath(folder, Recorder::recordingFormat());
}

int Recorder::recordingFormat() { return static_cast<int>(Settings::shared().recordingFormat()); }

void Recorder::setFileSizeLimitForTesting(uint64_t bytes) { sizeLimitForTesting.store(bytes); }

// --- Set-up and teardown ---

bool Recorder::initWithPath(const std::string& folder) {
  folder_ = folder;

  std::weak_ptr<Recorder> weak = weak_from_this();
  auto& center = NSNotificationCenter::defaultCenter();
  auto onMain = [weak](void (Recorder::*method)()) {
    return [weak, method](const NSNotification&) {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  observers_.push_back(center.addObserverForName(kDidEnterBackground, onMain(&Recorder::didEnterBackground)));
  observers_.push_back(center.addObserverForName(kWillResignActive, onMain(&Recorder::didEnterBackground)));
  observers_.push_back(center.addObserverForName(kDidBecomeActive, onMain(&Recorder::didBecomeActive)));
  observers_.push_back(center.addObserverForName(kWillTerminate, onMain(&Recorder::willTerminate)));
  observers_.push_back(center.addObserverForName(AVAudioSessionInterruptionNotification, [weak](const NSNotification& n) {
    if (auto self = weak.lock()) self->handleInterruption(n);
  }));
  observers_.push_back(center.addObserverForName(AVAudioSessionRouteChangeNotification, [weak](const NSNotification& n) {
    if (auto self = weak.lock()) self->routeChange(n);
  }));

  isStoped_ = true;
  isSmart_ = false;
  smartPeakPower_ = 0.1f;
  needStop_ = false;
  autoStopDelay_ = 2;
  autoStopTime_ = -1.0;
  isPrepared_ = false;
  isRecording_ = false;
  enableMetering_ = true;

  AVAudioSession& session = AVAudioSession::sharedInstance();
  sampleRate_ = session.sampleRate();
  channels_ = std::max<uint32_t>(1, session.inputNumberOfChannels());
  mDataFormat_ = AudioStreamBasicDescription{};
  subDataFormat(mDataFormat_);

  // The take's name: the creation date and time, made a valid and unused file name.
  std::string name = NSDateFormatter::localizedStringFromDate(NSDate::date(), NSDateFormatterStyle::Medium,
                                                              NSDateFormatterStyle::Medium) +
                     "." + format();
  name = Helper::shared().validFileName(plainSpaces(name));
  if (name.empty()) name = "Recording." + format();
  recordURL_ = Helper::shared().uniquePath((std::filesystem::path(folder) / name).string());
  recordName_ = std::filesystem::path(recordURL_).filename().string();

  OSStatus status = AudioQueueNewInput(&mDataFormat_, &Recorder::captureCallback, this, nullptr, nullptr, 0, &queue_);
  if (status != noErr) {
    NSLog("Could not create the input queue: %@", status);
    queue_ = nullptr;
    return false;
  }
  if (AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_CurrentLevelMeter, &Recorder::meterCallback, this) !=
      noErr)
    NSLog("Could not follow the input level");
  for (auto& buffer : mBuffers_) {
    if (AudioQueueAllocateBuffer(queue_, static_cast<uint32_t>(frameSize()), &buffer) != noErr) {
      NSLog("Could not allocate an input buffer");
      disposeQueue();
      return false;
    }
  }
  // The recorder is made at the Record press: the input opens now, and the take starts here
  // rather than once its file and encoder are ready.
  if (AudioQueuePrime(queue_, 0, nullptr) != noErr) {
    NSLog("Could not open the input ahead of the take");
    inputUnavailable_ = true;  // record() says so and files nothing rather than ask again
  }
  if (AudioQueueSetInputEventListener(queue_, &Recorder::inputEventCallback, this) != noErr)
    NSLog("Could not follow the input's state");
  run_ = 1;
  return true;
}

Recorder::~Recorder() {
  // The take was finished by the factory's deleter (FinishingDelete): no callback runs any more.
  observers_.clear();
  disposeQueue();
}

void Recorder::disposeQueue() {
  if (!queue_) return;
  if (AudioQueueDispose(queue_, true) != noErr) NSLog("Could not dispose queue");
  queue_ = nullptr;
}

// --- Lifecycle ---

void Recorder::prepareToRecord() {
  if (isPrepared_) return;
  auto protector = shared_from_this();
  isPrepared_ = true;
  needResume_ = false;
  didEnd_ = false;
  didPause_ = false;
  isStoped_ = false;
  lastTime_ = 0;
  recordingTime_ = 0;
  if (!queue_) {
    abandonTake();
    // Without a sound server there is nothing to record from: said as such, not as a take that failed
    // (a probe still under way is not waited for on the window's thread).
    failTake(AudioDevice::knownBackend() == AudioDevice::Backend::None ? NSLocalizedString("NoSoundServer")
                                                                  : std::string("the audio input could not be opened"));
    return;
  }
  uint32_t metering = enableMetering_ ? 1 : 0;
  if (AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &metering, sizeof metering) != noErr)
    NSLog("Could not enable metering");

  // Claim the name: when something took it since the recorder was made, pick the next free one.
  std::error_code ec;
  if (std::filesystem::exists(recordURL_, ec)) {
    recordURL_ = Helper::shared().uniquePath(recordURL_);
    recordName_ = std::filesystem::path(recordURL_).filename().string();
  }
  recPtr_ = 0;
  if (std::string reason = subStart(); !reason.empty()) {
    abandonTake();
    failTake("Could not create file \"" + recordName_ + "\": " + reason);  // the one log line
    return;
  }
  copyEncoderCookieToFile();
  isTiming_ = false;
  time_ = 0;
  duration_ = 0;
  for (auto* buffer : mBuffers_) AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
  startStatus();
}

void Recorder::startWithBeginTime(NSDate begin, NSDate end) {
  if (isRecording_) return;
  isTiming_ = true;
  double offset = begin.timeIntervalSinceNow();
  time_ = offset > 0 ? offset : 0;
  duration_ = end.timeIntervalSinceDate(begin);
}

void Recorder::record() {
  if (isRecording_ || stopPending_) return;
  if (!isPrepared_) prepareToRecord();
  if (isStoped_ || failed_) return;  // a stopped or failed take is not recorded again
  auto protector = shared_from_this();
  didEnd_ = false;
  didPause_ = false;
  needResume_ = false;
  recordParams();
  if (inputUnavailable_ || AudioQueueStart(queue_, nullptr) != noErr) {
    NSLog("Could not continue record");
    if (!everStarted_) {
      // Nothing was captured: there is no take to file.
      discardTake();
      failTake(AudioDevice::knownBackend() == AudioDevice::Backend::None ? NSLocalizedString("NoSoundServer")
                                                                    : NSLocalizedString("InputCannotStart"));
    } else {
      // What was captured is kept: the take stays paused, Stop files it.
      inputUnavailable_ = false;  // the next press asks the server again
      if (auto d = delegate()) d->recorderDidLoseInput(*this);
    }
    return;
  }
  everStarted_ = true;
  isRecording_ = true;
  updateStatusWanted();
  if (auto d = delegate()) d->recorderDidRecord(*this);
}

void Recorder::pause() {
  if (!isRecording_) return;
  auto protector = shared_from_this();
  AudioQueuePause(queue_);
  isRecording_ = false;
  updateStatusWanted();
  if (auto d = delegate()) d->recorderDidPause(*this);
}

void Recorder::stop() {
  if (isStoped_) return;
  stopPending_ = false;
  auto protector = weak_from_this().lock();  // the delegate may let go of the recorder
  if (!finishTake()) return;
  stopStatus();
  // A write failure noticed while closing (the last buffers) still fails the take before it ends.
  if (int error = writeError_.load(); error != 0 && !failed_)
    failTake(error > 0 ? errnoText(error) : writeFailureText(folder_));
  if (auto d = delegate()) {
    d->recorderDidPause(*this);
    d->recorderDidStop(*this);
  }
}

void Recorder::stopAfterCut() {
  if (isStoped_ || stopPending_) return;
  auto protector = shared_from_this();
  if (!queue_) {
    stop();
    return;
  }
  stopPending_ = true;
  isRecording_ = false;
  updateStatusWanted();
  bool cutPending = false;
  if (AudioQueueStop(queue_, false, &cutPending) != noErr || !cutPending) {
    stop();  // nothing to wait for: the input cut at once (or never started)
    return;
  }
  if (auto d = delegate()) d->recorderDidPause(*this);  // CutFinished ends the stop
}

void Recorder::onCrash() {
  if (isStoped_.exchange(true)) return;
  run_ = 0;
  subCrashClose();
  isRecording_ = false;
}

void Recorder::subCrashClose() {
  // The handle is left to the end of the process: freeing it is not async-signal-safe.
  if (outputFile_) AudioFileCloseAfterCrash(outputFile_);
}

void Recorder::willTerminate() {
  if (!isStoped_) stop();
  run_ = 0;
}

// --- Failures ---

void Recorder::writeFailed(int error) {
  int expected = 0;
  writeError_.compare_exchange_strong(expected, error == 0 ? -1 : error);
  if (didFail_.exchange(true)) return;
  // Runs once per take: the main queue's task may allocate.
  std::weak_ptr<Recorder> weak = weak_from_this();
  RunLoop::main().async([weak] {
    auto self = weak.lock();
    if (!self || self->isStoped_) return;
    int code = self->writeError_.load();
    self->failTake(code > 0 ? errnoText(code) : writeFailureText(self->folder_));
    self->stop();
  });
}

void Recorder::failTake(const std::string& reason) {
  if (failed_.exchange(true)) return;
  failureReason_ = reason;
  NSLog("Recording failed: %@", reason);
  if (auto d = delegate()) d->recorderDidFail(*this, reason);
}

void Recorder::discardTake() {
  if (!finishTake()) return;
  std::error_code ec;
  std::filesystem::remove(recordURL_, ec);
  abandoned_ = true;
  stopStatus();
}

// Delivery or audio control thread: the main thread hears the event.
void Recorder::inputEventCallback(void* user, AudioQueueRef, AudioQueueInputEvent event) {
  std::weak_ptr<Recorder> weak = static_cast<Recorder*>(user)->weak_from_this();
  RunLoop::main().async([weak, event] {
    if (auto self = weak.lock()) self->inputEvent(event);
  });
}

// The cut of stopAfterCut finished: the stop ends. The input never started: nothing was captured
// (also when paused before it started), so there is no take to file. The input was lost (the
// server went away, after what it captured was handed over): the take pauses as an interruption.
void Recorder::inputEvent(AudioQueueInputEvent event) {
  if (isStoped_) return;
  if (stopPending_) {
    // Whatever else came first, the cut's end is told too.
    if (event == AudioQueueInputEvent::CutFinished) stop();
    return;
  }
  switch (event) {
    case AudioQueueInputEvent::CouldNotStart:
      discardTake();
      failTake(AudioDevice::knownBackend() == AudioDevice::Backend::None ? NSLocalizedString("NoSoundServer")
                                                                        : NSLocalizedString("InputCannotStart"));
      return;
    case AudioQueueInputEvent::Lost:
      if (!isRecording_) return;
      recorderBeginInterruption();
      needResume_ = false;  // nothing will resume it by itself: the server is gone
      if (auto d = delegate()) d->recorderDidLoseInput(*this);
      return;
    case AudioQueueInputEvent::CutFinished: return;  // only a stopAfterCut waits for it
  }
}

void Recorder::abandonTake() {
  abandoned_ = true;
  isStoped_ = true;
  run_ = 0;
  isRecording_ = false;
  disposeQueue();
}

bool Recorder::finishTake() {
  if (isStoped_.exchange(true)) return false;
  // The buffers handed over while the queue stops go back to it, so the last of the captured
  // audio finds room however much of it the device still held.
  if (queue_ && AudioQueueStop(queue_, true) != noErr) NSLog("Could not stop record");
  run_ = 0;
  copyEncoderCookieToFile();
  disposeQueue();
  subStop();
  isRecording_ = false;
  restoreInputGain();
  return true;
}

void Recorder::finishOnDestruction() {
  if (!finishTake()) return;
  // No delegate hears of it; a write that failed at the end is still told in the log.
  if (int error = writeError_.load(); error != 0 && !failed_)
    NSLog("Recording failed: %@", error > 0 ? errnoText(error) : writeFailureText(folder_));
}

// --- Capture thread ---

void Recorder::captureCallback(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp*,
                               uint32_t numPackets, const AudioStreamPacketDescription* packetDesc) {
  auto* self = static_cast<Recorder*>(user);  // the queue is disposed before the recorder dies
  if (numPackets > 0) self->processAudioBuffer(buffer, queue, packetDesc, numPackets);
  if (self->run_) AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

void Recorder::processAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                                  const AudioStreamPacketDescription* packetDesc, uint32_t numPackets) {
  if (inBackground_ && NSDate::date().timeIntervalSince1970() - backgroundTime_ >= kBackgroundLimit) {
    if (!didPause_.exchange(true)) {
      std::weak_ptr<Recorder> weak = weak_from_this();
      RunLoop::main().async([weak] {
        if (auto self = weak.lock()) self->recorderBeginInterruption();
      });
    }
    return;
  }
  if (!isSmart_) {
    wirteAudioBuffer(buffer, queue, packetDesc, numPackets);
    return;
  }
  // Read in the callback, the queue's meter covers every fragment that filled this buffer.
  float level = innerPeakPower();
  float now = realCurrentTime();
  if (level >= smartPeakPower_) {
    needStop_ = false;
    autoStopTime_ = 0;
    wirteAudioBuffer(buffer, queue, packetDesc, numPackets);
    recordingTime_ = recordingTime_ + (now - lastTime_);
  } else {
    if (!needStop_ && autoStopTime_ >= 0) {
      needStop_ = true;
      autoStopTime_ = now;  // the hold starts at the first quiet buffer
    }
    if (autoStopTime_ >= 0 && now - autoStopTime_ <= double(autoStopDelay_)) {
      wirteAudioBuffer(buffer, queue, packetDesc, numPackets);
      recordingTime_ = recordingTime_ + (now - lastTime_);
    }
  }
  lastTime_ = now;
}

void Recorder::wirteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                                const AudioStreamPacketDescription* packetDesc, uint32_t numPackets) {
  float now = realCurrentTime();
  if (now >= time_ && !withinSizeLimit(buffer, numPackets)) return;
  if (now >= time_) {
    subWriteAudioBuffer(buffer, queue, packetDesc, numPackets);
    bytesWritten_ += buffer->mAudioDataByteSize;
  }
  if (duration_ > 0 && now - time_ >= duration_ && !didEnd_.exchange(true)) endTakeByItself(kTimedEndReason);
}

bool Recorder::withinSizeLimit(AudioQueueBufferRef buffer, uint32_t& numPackets) {
  uint64_t limit = sizeLimitForTesting.load();
  if (limit == 0) limit = fileSizeLimit();
  if (limit == 0 || bytesWritten_ + buffer->mAudioDataByteSize <= limit) return true;
  if (didReachLimit_.exchange(true)) return false;  // buffers after the limit are dropped
  // The whole packets that still fit are written, then the take ends.
  const uint32_t packetBytes = mDataFormat_.mBytesPerPacket;
  const uint64_t room = limit > bytesWritten_ ? limit - bytesWritten_ : 0;
  const uint32_t fit = packetBytes ? uint32_t(std::min<uint64_t>(numPackets, room / packetBytes)) : 0;
  if (fit > 0) {
    buffer->mAudioDataByteSize = fit * packetBytes;
    numPackets = fit;
    subWriteAudioBuffer(buffer, queue_, nullptr, fit);
    bytesWritten_ += buffer->mAudioDataByteSize;
  }
  endTakeByItself(kSizeLimitReason);
  return false;
}

void Recorder::endTakeByItself(const char* reasonKey) {
  // Once per take (the callers' latches): the main queue's task may allocate.
  std::weak_ptr<Recorder> weak = weak_from_this();
  RunLoop::main().async([weak, reasonKey] {
    auto self = weak.lock();
    if (!self || self->isStoped_) return;
    self->stopReason_ = NSLocalizedString(reasonKey);
    if (std::string_view(reasonKey) == kSizeLimitReason) NSLog("Recording stopped at the file size limit: %@", self->recordName_);
    self->stop();
  });
}

// --- Base writer: the audio-file service ---

std::string Recorder::subStart() {
  if (subFileTypeID() == 0) return "";
  // Claim the name exclusively first: this never replaces a file and says why creation fails.
  int fd = ::open(recordURL_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errnoText(errno);
  ::close(fd);
  std::string reason;
  OSStatus status = AudioFileCreateWithURL(recordURL_, subFileTypeID(), &mDataFormat_, kAudioFileFlags_EraseFile,
                                           &outputFile_, &reason);
  if (status != noErr) {
    outputFile_ = nullptr;
    ::unlink(recordURL_.c_str());
    return reason.empty() ? "the file could not be created" : reason;
  }
  return "";
}

void Recorder::subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef, const AudioStreamPacketDescription* packetDesc,
                                   uint32_t numPackets) {
  if (!outputFile_) return;
  uint32_t packets = numPackets;
  OSStatus status = AudioFileWritePackets(outputFile_, false, buffer->mAudioDataByteSize, packetDesc, recPtr_, &packets,
                                          buffer->mAudioData);
  recPtr_ += packets;
  if (status != noErr) writeFailed(0);
}

void Recorder::subStop() {
  if (!outputFile_) return;
  OSStatus status = AudioFileClose(outputFile_);
  outputFile_ = nullptr;
  if (status != noErr) {
    NSLog("Could not close file");
    int expected = 0;
    writeError_.compare_exchange_strong(expected, -1);
    return;
  }
  if (supportID3Tags()) ID3Tags::shared().updateAudioTags(recordURL_);
}

void Recorder::copyEncoderCookieToFile() {
  if (!outputFile_ || !queue_) return;
  uint32_t size = 0;
  if (AudioQueueGetPropertySize(queue_, kAudioQueueProperty_MagicCookie, &size) != noErr || size == 0) return;
  std::vector<uint8_t> cookie(size);
  if (AudioQueueGetProperty(queue_, kAudioQueueProperty_MagicCookie, cookie.data(), &size) != noErr) return;
  uint32_t writable = 0, propertySize = 0;
  if (AudioFileGetPropertyInfo(outputFile_, kAudioFilePropertyMagicCookieData, &propertySize, &writable) == noErr &&
      writable) {
    if (AudioFileSetProperty(outputFile_, kAudioFilePropertyMagicCookieData, size, cookie.data()) != noErr)
      NSLog("%@", "set audio file's magic cookie");
  }
}

// --- Clock and levels ---

float Recorder::realCurrentTime() const {
  if (!queue_) return 0;
  AudioTimeStamp stamp;
  if (AudioQueueGetCurrentTime(queue_, nullptr, &stamp, nullptr) != noErr) return 0;
  double rate = subSamplingRate();
  return rate > 0 ? float(stamp.mSampleTime / rate) : 0;
}

float Recorder::currentTime() const { return shownTime(realCurrentTime()); }

float Recorder::shownTime(float real) const {
  if (isSmart_ && real > time_) return recordingTime_;
  return float(real - time_);
}

float Recorder::innerPeakPower() const {
  if (!queue_) return -120;
  AudioQueueLevelMeterState state{};
  uint32_t size = sizeof state;
  if (AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeter, &state, &size) != noErr) return -120;
  return state.mPeakPower;
}

float Recorder::averagePower() const { return isRecording_ ? level_.load() : 0.0f; }

// --- Status ---

// The status runs from prepareToRecord to stop: one status at each end and, while recording for a
// delegate, one whenever what a window shows of it would change: the shown second of the running
// time, or the shown level (the smoothed average, the peak in smart mode) by at least the level
// resolution, a pixel of the delegate's bar. The level is followed on the delivery thread, after
// every device fragment the queue measured (its meter listener), so the main thread wakes only
// for a change: on a steady input about once a second, for the time. Statuses that move the level
// come at least kMinStatusGap of audio apart (about 20 a second: a moving bar still looks smooth,
// and a wake-up with its frame costs more than the capture does meanwhile); a move inside the gap
// is told with the first fragment after it, so a step in the input shows within 0.06 s, and at
// the fragment that carries it when the bar has been still. A new second is told at once. One
// status task is posted at a time: it reads the newest values when it runs.
namespace {
constexpr double kStatusInterval = 0.01;  // the share of the average below is per this much audio
constexpr double kAverageKept = 0.95;     // of the average at each kStatusInterval
constexpr double kMinStatusGap = 0.047;
}  // namespace

void Recorder::setDelegate(std::weak_ptr<RecorderDelegate> delegate) {
  delegate_ = std::move(delegate);
  updateStatusWanted();
}

void Recorder::setNeedsStatus() {
  if (statusWanted_) statusStale_ = true;
}

void Recorder::setLevelResolution(float step) { levelStep_.store(step > 0 ? step : kDefaultLevelStep); }

void Recorder::startStatus() {
  if (statusOn_) return;
  statusOn_ = true;
  recorderNeedUpdateStatus();
  updateStatusWanted();
}

void Recorder::stopStatus() {
  if (!statusOn_) return;
  statusOn_ = false;
  updateStatusWanted();
  recorderNeedUpdateStatus();
}

void Recorder::updateStatusWanted() {
  const bool wanted = statusOn_ && isRecording_ && !delegate_.expired();
  // From not wanted to wanted, the next fragment tells the status whatever it finds.
  if (wanted && !statusWanted_.load()) statusStale_ = true;
  statusWanted_ = wanted;
}

void Recorder::recorderNeedUpdateStatus() {
  if (auto d = delegate()) d->recorderNeedUpdateStatus(*this);
}

void Recorder::statusChanged() {
  statusPosted_ = false;
  if (statusWanted_) recorderNeedUpdateStatus();
}

void Recorder::meterCallback(void* user, AudioQueueRef queue, AudioQueuePropertyID) {
  static_cast<Recorder*>(user)->levelMeasured(queue);  // the queue is disposed before the recorder dies
}

void Recorder::levelMeasured(AudioQueueRef queue) {
  AudioQueueLevelMeterState state{};
  uint32_t size = sizeof state;
  AudioTimeStamp stamp{};
  const double rate = subSamplingRate();
  if (rate <= 0 || AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeter, &state, &size) != noErr ||
      AudioQueueGetCurrentTime(queue, nullptr, &stamp, nullptr) != noErr)
    return;
  // The average moves by the audio that passed, as it would by kAverageKept every kStatusInterval.
  const double now = stamp.mSampleTime / rate;
  const double elapsed = meterAt_ < 0 ? kStatusInterval : std::max(0.0, now - meterAt_);
  meterAt_ = now;
  const double kept = std::pow(kAverageKept, elapsed / kStatusInterval);
  const float input = isSmart_ && state.mPeakPower < smartPeakPower_ ? 0.0f : state.mAveragePower;
  const float level = float((1 - kept) * input + kept * level_.load());
  level_ = level;

  if (!statusWanted_) return;
  const float shown = isSmart_ ? state.mPeakPower : level;
  const double second = std::trunc(shownTime(float(now)));
  const bool stale = statusStale_.exchange(false);
  const bool levelMoved = std::fabs(shown - postedLevel_) >= levelStep_.load();
  if (!stale && second == postedSecond_ && (!levelMoved || now - levelPostedAt_ < kMinStatusGap)) return;
  if (statusPosted_.exchange(true)) {
    if (stale) statusStale_ = true;  // the task on its way is told again with the next fragment
    return;
  }
  if (levelMoved) levelPostedAt_ = now;
  postedLevel_ = shown;
  postedSecond_ = second;
  // The only allocation on this path, at most once per kMinStatusGap.
  std::weak_ptr<Recorder> weak = weak_from_this();
  RunLoop::main().async([weak] {
    if (auto self = weak.lock()) self->statusChanged();
  });
}

// --- Input gain ---

bool Recorder::inputGainSettable() const { return AVAudioSession::sharedInstance().isInputGainSettable(); }

void Recorder::recordParams() {
  // The boost raises the current input for this take only, and only while it is on: the level is
  // the sound server's source volume, a setting of the user's shared with every other program.
  if (!inputGainEnabled_ || !isPrepared_ || isStoped_) return;
  AVAudioSession& session = AVAudioSession::sharedInstance();
  if (!session.isInputGainSettable()) return;
  auto route = session.currentRoute();
  const std::string uid = route->inputs().empty() ? std::string() : route->inputs().front()->UID();
  // An input the route has left gets its level back; the current one is raised once.
  restoreInputGain(uid);
  if (uid.empty() || raisedInputs_.count(uid)) return;
  const float level = session.inputGain();
  if (level >= 1.0f) return;  // already at (or above) full: nothing to raise, nothing to give back
  std::string error;
  if (!session.setInputGain(1.0f, &error)) {
    NSLog("%@", error);
    return;
  }
  raisedInputs_[uid] = level;
}

void Recorder::restoreInputGain(const std::string& except) {
  AVAudioSession& session = AVAudioSession::sharedInstance();
  for (auto it = raisedInputs_.begin(); it != raisedInputs_.end();) {
    if (it->first == except) {
      ++it;
      continue;
    }
    std::string error;
    if (!session.setInputGainOfInput(it->first, it->second, &error)) NSLog("%@", error);
    it = raisedInputs_.erase(it);
  }
}

void Recorder::setInputGainEnabled(bool enabled) {
  inputGainEnabled_ = enabled;
  if (enabled) recordParams();  // during a take; otherwise record() raises it
  else restoreInputGain();
}

// --- Application state, interruptions, routes ---

void Recorder::didEnterBackground() {
  backgroundTime_ = NSDate::date().timeIntervalSince1970();
  inBackground_ = true;
}

void Recorder::didBecomeActive() {
  inBackground_ = false;
  backgroundTime_ = NSDate::date().timeIntervalSince1970();
}

void Recorder::handleInterruption(const NSNotification& note) {
  auto type = userInfoValue<uint64_t>(note, AVAudioSessionInterruptionTypeKey);
  if (!type) return;
  std::weak_ptr<Recorder> weak = weak_from_this();
  if (*type == AVAudioSessionInterruptionTypeBegan) {
    RunLoop::main().async([weak] {
      if (auto self = weak.lock()) self->recorderBeginInterruption();
    });
  } else if (*type == AVAudioSessionInterruptionTypeEnded) {
    bool resume = userInfoValue<uint64_t>(note, AVAudioSessionInterruptionOptionKey).value_or(0) ==
                  AVAudioSessionInterruptionOptionShouldResume;
    RunLoop::main().async([weak, resume] {
      if (auto self = weak.lock()) self->recorderEndedInterruption(resume);
    });
  }
}

void Recorder::recorderBeginInterruption() {
  if (isStoped_) return;  // a finished take has nothing to pause
  auto protector = shared_from_this();
  if (isRecording_) needResume_ = true;
  pause();
  if (auto d = delegate()) d->recorderDidInterruption(*this);
}

void Recorder::recorderEndedInterruption(bool shouldResume) {
  if (!shouldResume || !needResume_ || isStoped_) return;
  auto protector = shared_from_this();
  needResume_ = false;
  record();
  if (auto d = delegate()) d->recorderShouldResume(*this);
}

void Recorder::routeChange(const NSNotification& note) {
  auto reason = userInfoValue<uint64_t>(note, AVAudioSessionRouteChangeReasonKey);
  if (reason && (*reason == AVAudioSessionRouteChangeReasonNewDeviceAvailable ||
                 *reason == AVAudioSessionRouteChangeReasonOldDeviceUnavailable))
    recordParams();
}
