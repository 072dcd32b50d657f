#include "platform/media/AVAudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioControl.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/PulseAudioWait.h"

namespace {

constexpr size_t kChunkFrames = 1024;  // frames decoded per step of the render path
constexpr float kSilenceDb = -160.0f;

float toDb(double linear) { return linear > 0 ? std::max(kSilenceDb, float(20.0 * std::log10(linear))) : kSilenceDb; }

}  // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::string& path, std::string* error) {
  auto player = std::make_shared<AVAudioPlayer>(path);
  if (!player->openFile(error)) return nullptr;
  return player;
}

AVAudioPlayer::~AVAudioPlayer() {
  {
    // The device of an open still under way calls nobody from now on.
    std::lock_guard lock(link_->mutex);
    link_->player = nullptr;
  }
  // An open still under way is not waited for (a server that does not answer holds it for
  // seconds): its news finds the player gone and closes the device it opened.
  if (device_) device_->close();
}

bool AVAudioPlayer::openFile(std::string* error) {
  // The device takes the file's own rate; more than two channels are mixed to stereo.
  bool opened = decoder_.open(path_);
  if (opened && decoder_.sourceChannels() > 2) opened = decoder_.open(path_, 0, 2);
  if (!opened) {
    std::string message = "The file \"" + path_ + "\" could not be opened (" + decoder_.errorMessage() + ")";
    NSLog("%@", message);
    if (error) *error = message;
    return false;
  }
  sampleRate_ = decoder_.sampleRate();
  channels_ = decoder_.channels();
  scratch_.resize(kChunkFrames * channels_);
  sumSquares_.assign(channels_, 0.0f);
  peaks_.assign(channels_, 0.0f);
  averageDb_.assign(channels_, kSilenceDb);
  peakDb_.assign(channels_, kSilenceDb);
  return true;
}

bool AVAudioPlayer::prepareToPlay() {
  if ((device_ && device_->isOpen()) || opening_) return true;
  return beginOpen(std::chrono::steady_clock::now());
}

bool AVAudioPlayer::beginOpen(Press asked) {
  if (AudioDevice::knownBackend() == AudioDevice::Backend::Virtual) {
    // No server to wait for: the virtual output opens at once (and a play starts at once).
    if (device_) releaseOutput();
    device_ = openOutput(outputTarget(), pulsewait::kOpenSeconds);
    return device_ != nullptr;
  }
  // Opened on the audio control thread: a sound server that stopped answering holds that thread,
  // not the window's, until the open's deadline, counted from `asked`. The main queue hears the
  // open's end, with the device or none, so that a play pressed meanwhile starts then. The task
  // touches nothing of the player's but what it is given: the player may go first, and then the
  // device it opened (never started, so its render callback never ran) is closed where it was made.
  std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
  const uint64_t id = ++openings_;
  startWhenOpen_.openBegun(asked);
  opening_ = true;
  AudioControl::shared().post([target = outputTarget(), weak, id, asked] {
    const double left = StartWhenOpen(pulsewait::kBackgroundOpenSeconds).secondsLeft(asked, std::chrono::steady_clock::now());
    RunLoop::main().async([weak, id, device = openOutput(target, left)]() mutable {
      if (auto player = weak.lock()) player->outputOpened(id, std::move(device));
      else closeOnControlThread(std::move(device));
    });
  });
  return true;
}

AVAudioPlayer::OutputTarget AVAudioPlayer::outputTarget() {
  return {path_, sampleRate_, channels_, this, link_};
}

std::shared_ptr<AudioOutputDevice> AVAudioPlayer::openOutput(const OutputTarget& target, double openSeconds) {
  auto device = AudioDevice::newOutput();
  device->setOpenSeconds(openSeconds);
  // The device is owned by the player and closed (waiting for the callback) before it goes away,
  // or, opened for a player that went meanwhile, never started and closed once opened: the render
  // callback's raw pointers never outlive the player or the device. A failure reaches the player
  // through the link, which the player clears as it goes.
  AVAudioPlayer* self = target.player;
  const AudioOutputDevice* raw = device.get();
  device->setFailureCallback([link = target.link] {
    std::lock_guard lock(link->mutex);
    if (link->player) link->player->ended(Ending::OutputFailed, {});
  });
  if (!device->open(target.sampleRate, target.channels,
                    [self, raw](float* out, size_t frames) { return self->render(out, frames, *raw); })) {
    NSLog("Cannot open the output device for %@", target.path);
    return nullptr;
  }
  return device;
}

void AVAudioPlayer::closeOnControlThread(std::shared_ptr<AudioOutputDevice> device) {
  if (device) AudioControl::shared().post([device] { device->close(); });
}

bool AVAudioPlayer::play() {
  if (playing_) return true;
  const Press pressed = std::chrono::steady_clock::now();
  // None open nor opening (a failed open, an output that failed while paused before its event
  // came, a stop): a new one opens away from this thread.
  if (!opening_ && !(device_ && device_->isOpen())) {
    if (device_) releaseOutput();
    beginOpen(pressed);
    if (!opening_ && !device_) return false;  // logged
  }
  {
    std::lock_guard lock(mutex_);
    loopsLeft_ = loops_;
  }
  // Built here, not in the first render: the output's thread would start that much later, and the
  // position (which waits for the render) would stand meanwhile.
  prepareTempo();
  ending_ = false;
  playing_ = true;
  if (opening_) {
    startWhenOpen_.startPressed(pressed);  // outputOpened starts it
    return true;
  }
  if (!device_->start()) {
    playing_ = false;
    NSLog("Cannot start the output device for %@", path_);
    return false;
  }
  return true;
}

void AVAudioPlayer::outputOpened(uint64_t id, std::shared_ptr<AudioOutputDevice> opened) {
  // One before the open under way (none is begun while one is under way; kept as a guard).
  if (id != openings_ || !opening_) {
    closeOnControlThread(std::move(opened));
    return;
  }
  auto protector = shared_from_this();
  opening_ = false;
  if (opened) {
    if (device_) releaseOutput();
    device_ = std::move(opened);
  }
  if (!playing_) startWhenOpen_.cancel();
  switch (startWhenOpen_.ended(device_ && device_->isOpen(), std::chrono::steady_clock::now())) {
    case StartWhenOpen::Next::Nothing: return;
    case StartWhenOpen::Next::Start:
      if (device_->start()) return;
      break;
    case StartWhenOpen::Next::Retry:
      // The open that gave up was begun before the play (showing the recording began it).
      if (device_) releaseOutput();
      beginOpen(startWhenOpen_.retryFrom());
      return;
    case StartWhenOpen::Next::Fail: break;
  }
  // The play waited for an output that could not be opened: stopped as after any failed play.
  playing_ = false;
  NSLog("Cannot play %@: the output device could not be opened", path_);
  if (auto delegate = delegate_.lock()) delegate->audioPlayerOutputDidFail(this);
}

void AVAudioPlayer::pause() {
  if (!playing_) return;
  playing_ = false;
  startWhenOpen_.cancel();
  if (device_) device_->pause();
}

void AVAudioPlayer::stop() {
  playing_ = false;
  startWhenOpen_.cancel();
  if (!device_) return;
  // Paused first: the output then tells what it held unheard, so the place kept is the one heard.
  device_->pause();
  releaseOutput();
}

double AVAudioPlayer::duration() const {
  std::lock_guard lock(mutex_);
  return decoder_.duration();
}

double AVAudioPlayer::currentTimeUnlocked() const {
  // The tempo stage holds decoded audio not yet heard: count what came out of it instead.
  if (tempo_.isOpen()) return std::min(decoder_.position(), tempoBase_ + double(tempoOut_) * appliedRate_ / sampleRate_);
  return decoder_.position();
}

double AVAudioPlayer::currentTime() const {
  // What the device holds has been decoded but not heard yet (the silence after the end aside).
  std::lock_guard lock(mutex_);
  // Under the lock: a render in progress moves both.
  const double held = device_ ? device_->latency() : 0;
  const double unheard = std::max(0.0, held - silentFrames_ / sampleRate_);
  return std::max(floor_, currentTimeUnlocked() - unheard * effectiveRate());
}

void AVAudioPlayer::setCurrentTime(double seconds) {
  // What the device holds is of the old position: it is dropped, and nothing is rendered between
  // the seek and that.
  auto seek = [&] {
    std::lock_guard lock(mutex_);
    decoder_.seek(std::clamp(seconds, 0.0, std::max(0.0, decoder_.duration())));
    floor_ = decoder_.position();
    sourceEnded_ = false;
    silentFrames_ = 0;
    tempo_.close();
  };
  if (device_) device_->flush(seek);
  else seek();
}

void AVAudioPlayer::setRate(float rate) {
  rate_ = std::clamp(rate, 0.5f, 2.0f);
  if (rate_ != 1.0f) AudioTimePitch::prepare();  // the render path builds the filter
}

void AVAudioPlayer::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AVAudioPlayer::updateMeters() {
  std::lock_guard lock(mutex_);
  for (size_t c = 0; c < channels_; ++c) {
    averageDb_[c] = meteredFrames_ ? toDb(std::sqrt(sumSquares_[c] / float(meteredFrames_))) : kSilenceDb;
    peakDb_[c] = toDb(peaks_[c]);
  }
}

float AVAudioPlayer::averagePowerForChannel(size_t channel) const {
  std::lock_guard lock(mutex_);
  return channel < averageDb_.size() ? averageDb_[channel] : kSilenceDb;
}

float AVAudioPlayer::peakPowerForChannel(size_t channel) const {
  std::lock_guard lock(mutex_);
  return channel < peakDb_.size() ? peakDb_[channel] : kSilenceDb;
}

bool AVAudioPlayer::openTempoUnlocked(float rate) {
  if (tempo_.isOpen() && appliedRate_ == rate) return true;
  tempo_.close();
  tempoBase_ = currentTimeUnlocked();
  tempoOut_ = 0;
  if (!tempo_.open(sampleRate_, channels_, rate)) return false;
  appliedRate_ = rate;
  return true;
}

void AVAudioPlayer::prepareTempo() {
  const float rate = effectiveRate();
  if (std::fabs(rate - 1.0f) <= 1e-6f) return;
  std::lock_guard lock(mutex_);
  openTempoUnlocked(rate);
}

size_t AVAudioPlayer::produce(float* out, size_t frames) {
  const float rate = effectiveRate();
  const bool stretch = std::fabs(rate - 1.0f) > 1e-6f;
  if (!stretch) {
    size_t got = decoder_.read(out, frames);
    if (got < frames && decoder_.status() == AudioDecoder::Status::EndOfFile) sourceEnded_ = true;
    return got;
  }
  if (!openTempoUnlocked(rate)) return decoder_.read(out, frames);
  size_t got = 0;
  while (got < frames) {
    size_t pulled = tempo_.pull(out + got * channels_, frames - got);
    tempoOut_ += pulled;
    got += pulled;
    if (got == frames) break;
    if (sourceEnded_) break;  // drained: pull returned everything
    size_t n = decoder_.read(scratch_.data(), kChunkFrames);
    if (n > 0) tempo_.push(scratch_.data(), n);
    if (n < kChunkFrames) {
      if (decoder_.status() != AudioDecoder::Status::EndOfFile) break;
      sourceEnded_ = true;
      tempo_.drain();
    }
  }
  return got;
}

size_t AVAudioPlayer::render(float* out, size_t frames, const AudioOutputDevice& device) {
  if (!playing_ || ending_) return 0;
  std::unique_lock lock(mutex_);
  size_t got = 0;
  while (got < frames) {
    size_t n = produce(out + got * channels_, frames - got);
    got += n;
    if (got == frames) break;
    if (decoder_.status() == AudioDecoder::Status::Error) break;
    if (!sourceEnded_) break;
    if (loopsLeft_ == 0) break;
    if (loopsLeft_ > 0) --loopsLeft_;
    decoder_.seek(0);
    floor_ = 0;
    silentFrames_ = 0;
    sourceEnded_ = false;
    tempo_.close();
  }
  const float volume = volume_;
  if (volume != 1.0f)
    for (size_t i = 0; i < got * channels_; ++i) out[i] *= volume;
  if (metering_ && got > 0) {
    std::fill(sumSquares_.begin(), sumSquares_.end(), 0.0f);
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    for (size_t i = 0; i < got; ++i)
      for (size_t c = 0; c < channels_; ++c) {
        const float s = out[i * channels_ + c];
        sumSquares_[c] += s * s;
        peaks_[c] = std::max(peaks_[c], std::fabs(s));
      }
    meteredFrames_ = got;
  }
  if (got < frames) {
    if (decoder_.status() == AudioDecoder::Status::Error) {
      std::string error = decoder_.errorMessage();
      lock.unlock();
      ended(Ending::Failed, error);
    } else if (sourceEnded_) {
      // Everything has been handed to the device; the end comes once all it still holds is the
      // silence after it (a device that holds nothing: at once).
      silentFrames_ += double(frames - got);
      if (got == 0 && device.latency() * sampleRate_ <= silentFrames_ + 0.5) {
        lock.unlock();
        ended(Ending::Finished, {});
      }
    }
  }
  return got;
}

void AVAudioPlayer::ended(Ending how, const std::string& error) {
  if (ending_.exchange(true)) return;
  std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
  RunLoop::main().async([weak, how, error] {
    if (auto player = weak.lock()) player->deliverEnding(how, error);
  });
}

void AVAudioPlayer::releaseOutput() {
  // The output goes with what it held: the place heard last is where the next play (on a new
  // output) goes on from.
  const double heard = currentTime();
  device_->close();
  device_.reset();
  setCurrentTime(heard);
}

void AVAudioPlayer::deliverEnding(Ending how, const std::string& error) {
  auto protector = shared_from_this();
  if (how == Ending::OutputFailed) {
    ending_ = false;
    // Gone already when a play replaced it, or stop released it.
    if (!device_ || device_->isOpen()) return;
    // Paused (a pause that found the server stopped answering fails the output): only the place.
    const bool wasPlaying = playing_.exchange(false);
    releaseOutput();
    if (!wasPlaying) return;
    if (auto delegate = delegate_.lock()) delegate->audioPlayerOutputDidFail(this);
    return;
  }
  if (!playing_) return;  // stopped or paused before the event got here
  playing_ = false;
  if (device_) device_->pause();
  if (how == Ending::Finished) {
    // Back to the start; the silence the device still holds goes, so the next play starts at once.
    auto rewind = [this] {
      std::lock_guard lock(mutex_);
      decoder_.seek(0);
      floor_ = 0;
      sourceEnded_ = false;
      silentFrames_ = 0;
      tempo_.close();
    };
    if (device_) device_->flush(rewind);
    else rewind();
  }
  ending_ = false;
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (how == Ending::Finished)
    delegate->audioPlayerDidFinishPlaying(this, true);
  else
    delegate->audioPlayerDecodeErrorDidOccur(this, error);
}
