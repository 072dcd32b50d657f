#include "audio/AMRPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<AMRPlayer> AMRPlayer::create(const std::string& path) {
  std::shared_ptr<AMRPlayer> player(new AMRPlayer());
  player->initWithPath(path);
  return player;
}

AMRPlayer::~AMRPlayer() { release(); }

void AMRPlayer::initWithPath(const std::string& path) {
  Player::initWithPath(path);
  dataFormat_.mSampleRate = AmrReader::kSampleRate;
  dataFormat_.mFormatID = kAudioFormatLinearPCM;
  dataFormat_.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  dataFormat_.mBytesPerPacket = 2;
  dataFormat_.mFramesPerPacket = 1;
  dataFormat_.mBytesPerFrame = 2;
  dataFormat_.mChannelsPerFrame = 1;
  dataFormat_.mBitsPerChannel = 16;
  start();
  setRate(1.0f);
}

bool AMRPlayer::start() {
  if (!reader_.open(audioPath())) {
    NSLog("%@", reader_.errorMessage());
    return false;
  }
  duration_ = reader_.duration();
  if (AudioQueueNewOutput(&dataFormat_, &AMRPlayer::outputCallback, this, nullptr, nullptr, 0, &queue_) != noErr) {
    NSLog("Could not create the AMR output queue");
    queue_ = nullptr;
    release();
    return false;
  }
  for (auto& buffer : buffers_) {
    if (AudioQueueAllocateBuffer(queue_, kBufferBytes, &buffer) != noErr) {
      NSLog("Could not allocate the AMR output buffers");
      release();
      return false;
    }
  }
  if (AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_IsRunning, &AMRPlayer::runningChanged, this) != noErr)
    NSLog("Could not watch the AMR output");
  uint32_t on = 1;
  if (AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableLevelMetering, &on, sizeof on) != noErr)
    NSLog("Could not enable metering");
  if (AudioQueueSetProperty(queue_, kAudioQueueProperty_EnableTimePitch, &on, sizeof on) != noErr)
    NSLog("Could not enable time pitch");
  isStarted_ = true;
  return true;
}

void AMRPlayer::release() {
  isStarted_ = false;
  if (queue_) {
    AudioQueueStop(queue_, true);
    for (auto& buffer : buffers_)
      if (buffer) AudioQueueFreeBuffer(queue_, buffer);
    AudioQueueDispose(queue_, true);  // no callback runs after this
    queue_ = nullptr;
  }
  buffers_.fill(nullptr);
  enqueued_ = 0;
  std::lock_guard lock(readerMutex_);
  reader_.close();
}

size_t AMRPlayer::readPacketsIntoBuffer(AudioQueueBufferRef buffer) {
  auto* samples = static_cast<int16_t*>(buffer->mAudioData);
  size_t n = 0;
  {
    std::lock_guard lock(readerMutex_);
    while (n < kFramesPerBuffer && reader_.decodeFrame(samples + n * AmrReader::kFrameSamples)) ++n;
    if (n < kFramesPerBuffer && reader_.status() == AmrReader::Status::Error) readFailed_ = true;
  }
  buffer->mAudioDataByteSize = uint32_t(n * AmrReader::kFrameSamples * 2);
  buffer->mPacketDescriptionCount = uint32_t(n * AmrReader::kFrameSamples);
  return n;
}

void AMRPlayer::outputCallback(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer) {
  static_cast<AMRPlayer*>(userData)->audioQueueOutput(queue, buffer);
}

// Device thread: a buffer has been handed to the output. Refill it, or count it out; the last one
// out ends the file once the output has played what it still holds.
void AMRPlayer::audioQueueOutput(AudioQueueRef queue, AudioQueueBufferRef buffer) {
  if (!draining_ && readPacketsIntoBuffer(buffer) > 0 && AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr) == noErr)
    return;
  if (enqueued_ == 1 && enqueueSilenceWhileFileHeld(queue, buffer)) return;
  if (--enqueued_ <= 0) reportEnd(!readFailed_);
}

// The output still holds the end of the file when its last buffer comes back: that buffer goes out
// as silence, again each time it comes back while the output holds more than the silence handed to
// it (it holds the most just after it asked for more), and the end is told once all it holds is
// silence (the owner pauses at the end, which drops what the output holds).
bool AMRPlayer::enqueueSilenceWhileFileHeld(AudioQueueRef queue, AudioQueueBufferRef buffer) {
  if (draining_) silenceHanded_ += double(buffer->mAudioDataByteSize / 2) / AmrReader::kSampleRate;
  double held = 0;
  uint32_t size = sizeof held;
  if (AudioQueueGetProperty(queue, kAudioQueueProperty_OutputLatency, &held, &size) != noErr || held <= 0) return false;
  // The output counts what it holds at the play rate, the silence is counted at the file's. The
  // fragment being rendered is not counted yet; at another rate the tempo filter holds some of the
  // silence too: a whole buffer's worth counts as not yet handed on.
  const size_t capacity = buffer->mAudioDataBytesCapacity / 2;
  const double fragment = 0.01;
  const double inFilter = rate() == 1.0f ? 0.0 : double(capacity) / AmrReader::kSampleRate;
  const double missing = (held + fragment) * double(rate()) - std::max(0.0, silenceHanded_ - inFilter);
  if (draining_ && missing <= 0) return false;
  const size_t samples = rate() == 1.0f ? std::min(capacity, size_t(std::ceil(missing * AmrReader::kSampleRate))) : capacity;
  std::fill_n(static_cast<int16_t*>(buffer->mAudioData), samples, int16_t(0));
  buffer->mAudioDataByteSize = uint32_t(samples * 2);
  buffer->mPacketDescriptionCount = uint32_t(samples);
  draining_ = true;
  return AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr) == noErr;
}

size_t AMRPlayer::prime() {
  isStoped_ = false;
  draining_ = false;
  silenceHanded_ = 0;
  size_t filled = 0;
  for (AudioQueueBufferRef buffer : buffers_) {
    if (readPacketsIntoBuffer(buffer) == 0) break;
    ++enqueued_;
    if (AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr) != noErr) {
      --enqueued_;
      break;
    }
    ++filled;
  }
  return filled;
}

bool AMRPlayer::startQueue() {
  size_t filled = prime();
  bool started = AudioQueueStart(queue_, nullptr) == noErr;
  if (filled == 0) {
    // Nothing to play from here: the end (of a file without frames, unsuccessfully) comes at once.
    std::lock_guard lock(readerMutex_);
    bool atEnd = reader_.frameCount() > 0;
    reportEnd(atEnd && !readFailed_);
  }
  return started;
}

void AMRPlayer::stopQueue() {
  if (queue_) AudioQueueStop(queue_, true);
}

void AMRPlayer::pauseQueue() {
  // Paused first: the output renders nothing while its buffers are taken back and primed again at
  // the place heard last (a running output would fill what it asks for meanwhile with silence).
  if (queue_) AudioQueuePause(queue_);
  setCurrentTime(heardTime());
}

double AMRPlayer::heardTime() const {
  const double read = currentTime();
  AudioTimeStamp now{};
  double held = 0;
  uint32_t size = sizeof held;
  if (!queue_ || AudioQueueGetCurrentTime(queue_, nullptr, &now, nullptr) != noErr ||
      AudioQueueGetProperty(queue_, kAudioQueueProperty_OutputLatency, &held, &size) != noErr)
    return read;
  const double played = seekedTo_ + (now.mSampleTime - sampleTimeAtSeek_) / AmrReader::kSampleRate;
  // The silence played out after the last frame counts as played too, so never past the read place.
  return std::clamp(played - held * double(rate()), seekedTo_, read);
}

void AMRPlayer::runningChanged(void* userData, AudioQueueRef, AudioQueuePropertyID) {
  // Device thread: the output failed. The main thread handles it (the queue may not be driven from here).
  std::weak_ptr<Player> weak = static_cast<AMRPlayer*>(userData)->weak_from_this();
  dispatch_async_main([weak] {
    if (auto self = weak.lock()) static_cast<AMRPlayer*>(self.get())->outputFailed();
  });
}

void AMRPlayer::outputFailed() {
  if (!playing() || !queue_) return;
  setPlaying(false);  // before the seek: a playing player would prime its queue again
  pauseQueue();
  notifyOutputFailed();
}

void AMRPlayer::reportEnd(bool successfully) {
  if (isStoped_.exchange(true)) return;
  std::weak_ptr<Player> weak = weak_from_this();
  dispatch_async_main([weak, successfully] {
    if (auto self = weak.lock()) static_cast<AMRPlayer*>(self.get())->notifyFinished(successfully);
  });
}

void AMRPlayer::prepareToPlay() {
  if (queue_ && AudioQueuePrime(queue_, 0, nullptr) != noErr) NSLog("Could not open the AMR output");
}

bool AMRPlayer::play() {
  if (playing()) return true;
  if (!isStarted_) return false;
  setPlaying(true);
  if (startQueue()) return true;
  NSLog("Could not start the AMR output queue");
  setPlaying(false);
  return false;
}

void AMRPlayer::pause() {
  if (!playing()) return;
  setPlaying(false);
  pauseQueue();
}

void AMRPlayer::stop() {
  if (!playing()) return;
  setPlaying(false);
  stopQueue();
  release();
}

double AMRPlayer::currentTime() const {
  std::lock_guard lock(readerMutex_);
  return double(reader_.framePosition()) * AmrReader::kFrameSeconds;
}

void AMRPlayer::setCurrentTime(double seconds) {
  if (!isStarted_) return;
  if (seconds > duration_) seconds = 0;
  // The queue gives its buffers back without calling back: count them out here. Never call into
  // the queue while holding the reader: its callback holds the queue's lock and takes the reader.
  AudioQueueReset(queue_);
  enqueued_ = 0;
  {
    std::lock_guard lock(readerMutex_);
    reader_.seekToFrame(reader_.frameAt(seconds));
    seekedTo_ = double(reader_.framePosition()) * AmrReader::kFrameSeconds;
  }
  // Nothing is enqueued until the prime below: the sample time stands meanwhile.
  AudioTimeStamp now{};
  if (AudioQueueGetCurrentTime(queue_, nullptr, &now, nullptr) == noErr) sampleTimeAtSeek_ = now.mSampleTime;
  readFailed_ = false;
  // A running queue plays on from the new place; a paused one is primed by the next play.
  if (playing() && prime() == 0) reportEnd(true);
}

void AMRPlayer::setRate(float rate) {
  Player::setRate(rate);
  if (!queue_) return;
  if (AudioQueueSetParameter(queue_, kAudioQueueParam_PlayRate, rate) != noErr) NSLog("Cannot set play rate.");
}

float AMRPlayer::peakPower() const {
  AudioQueueLevelMeterState meter{};
  uint32_t size = sizeof meter;
  if (!queue_ || AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &meter, &size) != noErr)
    return -120.0f;
  return meter.mPeakPower;
}

float AMRPlayer::averagePower() const {
  AudioQueueLevelMeterState meter{};
  uint32_t size = sizeof meter;
  if (!queue_ || AudioQueueGetProperty(queue_, kAudioQueueProperty_CurrentLevelMeterDB, &meter, &size) != noErr)
    return -120.0f;
  return meter.mAveragePower;
}
