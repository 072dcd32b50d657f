/*
 * Implements the virtual microphone. A process-wide source, guarded by a mutex, is copied into
 * each device when it opens. The device then sizes its fragment and buffer and hands deliver() to
 * the driver as its pacing callback. Each delivery fills one fragment, either from the file
 * decoder (zero-padded past the file's end) or from a sine whose amplitude follows the scripted
 * levels, and passes the buffer to the capture callback. open() must succeed before start() does
 * anything, and open() closes any earlier session first.
 */
#include "platform/media/VirtualInputDevice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/NSLog.h"

namespace {
std::mutex gSourceMutex;
// A function-local static, so the source exists on first use; every read and write of it goes
// through gSourceMutex.
VirtualInputSource& sharedSource() {
  static VirtualInputSource source;
  return source;
}
}  // namespace

void VirtualInputDevice::setSource(VirtualInputSource source) {
  std::lock_guard lock(gSourceMutex);
  sharedSource() = std::move(source);
}

VirtualInputSource VirtualInputDevice::source() {
  std::lock_guard lock(gSourceMutex);
  return sharedSource();
}

bool VirtualInputDevice::open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) {
  close();
  if (sampleRate <= 0 || channels == 0 || !capture) {
    NSLog("Virtual input: cannot open %@ Hz, %@ channels", sampleRate, channels);
    return false;
  }
  source_ = source();
  capture_ = std::move(capture);
  rate_ = sampleRate;
  channels_ = channels;
  // With pieceSeconds 0.025 at 48000 Hz, lround gives 1200 frames; the max keeps a very short
  // piece at one frame at least.
  fragment_ = source_.pieceSeconds > 0 ? std::max<size_t>(1, size_t(std::lround(sampleRate * source_.pieceSeconds)))
                                        : fragmentFramesFor(sampleRate);
  buffer_.assign(fragment_ * channels, 0.0f);
  phase_ = 0;
  captured_ = 0;
  decoder_.reset();
  if (!source_.path.empty()) {
    decoder_ = std::make_unique<AudioDecoder>();
    if (!decoder_->open(source_.path, sampleRate, channels)) {
      NSLog("Virtual input: cannot play %@ (%@); recording silence", source_.path, decoder_->errorMessage());
      decoder_.reset();
      // A file that cannot be opened falls back to silence by zeroing the tone and its script, so
      // open still succeeds.
      source_.amplitude = 0;
      source_.levels.clear();
    }
  }
  driver_.configure(rate_, fragment_, source_.deviceThread, [this](size_t frames) { deliver(frames); });
  open_ = true;
  return true;
}

bool VirtualInputDevice::start() {
  if (!open_) return false;
  driver_.start();
  return true;
}

void VirtualInputDevice::pause() { driver_.pause(); }

void VirtualInputDevice::stop() { driver_.halt(); }

void VirtualInputDevice::close() {
  driver_.halt();
  open_ = false;
}

double VirtualInputDevice::amplitudeAt(double seconds) const {
  double amplitude = source_.amplitude;
  for (const auto& [from, level] : source_.levels) {
    // Entries are scanned in list order and the last one whose start has passed wins; the 1e-9
    // lets a level that begins exactly at a frame's time apply to that frame.
    if (seconds + 1e-9 >= from) amplitude = level;
  }
  return amplitude;
}

void VirtualInputDevice::deliver(size_t frames) {
  if (decoder_) {
    size_t got = decoder_->status() == AudioDecoder::Status::Ok ? decoder_->read(buffer_.data(), frames) : 0;
    // Frames the decoder did not supply are zeroed, so the end of the file, or a decoder error,
    // reads as silence.
    std::fill(buffer_.begin() + ptrdiff_t(got * channels_), buffer_.begin() + ptrdiff_t(frames * channels_), 0.0f);
    captured_ += frames;
    capture_(buffer_.data(), frames);
    return;
  }
  const double step = 2 * std::numbers::pi * source_.frequency / rate_;
  uint64_t first = captured_;
  for (size_t i = 0; i < frames; ++i) {
    // Time is taken from frames captured, not from the clock, so the script is exact per sample:
    // frame 48000 at 48000 Hz falls at 1.0 s.
    double amplitude = amplitudeAt(double(first + i) / rate_);
    float value = static_cast<float>(amplitude * std::sin(phase_));
    phase_ += step;
    if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    for (uint32_t c = 0; c < channels_; ++c) buffer_[i * channels_ + c] = value;
  }
  captured_ += frames;
  capture_(buffer_.data(), frames);
}
