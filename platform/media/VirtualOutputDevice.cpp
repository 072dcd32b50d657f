/*
 * Implements the virtual speaker. open() sizes a fragment buffer and a ring holding kRecentSeconds
 * of interleaved samples, resets the counters, and registers pull() with the driver on the main
 * thread. Each pull zeroes the fragment, asks the render callback for up to one fragment, counts
 * the frames pulled, rendered and audible, and copies the rendered samples into the ring under
 * recentMutex_, so recentSamples() can read them from another thread. A device owned by a
 * shared_ptr is published through a weak pointer for lastOpened().
 */
#include "platform/media/VirtualOutputDevice.h"

#include <algorithm>

#include "platform/foundation/NSLog.h"

namespace {
std::mutex gLastMutex;
std::weak_ptr<VirtualOutputDevice> gLast;
std::atomic<uint64_t> gTotalRendered{0};
}  // namespace

std::shared_ptr<VirtualOutputDevice> VirtualOutputDevice::lastOpened() {
  std::lock_guard lock(gLastMutex);
  return gLast.lock();
}

uint64_t VirtualOutputDevice::totalFramesRendered() { return gTotalRendered; }

bool VirtualOutputDevice::open(double sampleRate, uint32_t channels, AudioRenderCallback render) {
  close();
  if (sampleRate <= 0 || channels == 0 || !render) {
    NSLog("Virtual output: cannot open %@ Hz, %@ channels", sampleRate, channels);
    return false;
  }
  render_ = std::move(render);
  rate_ = sampleRate;
  channels_ = channels;
  fragment_ = fragmentFramesFor(sampleRate);
  fragmentBuffer_.assign(fragment_ * channels, 0.0f);
  {
    std::lock_guard lock(recentMutex_);
    recent_.assign(static_cast<size_t>(kRecentSeconds * sampleRate) * channels, 0.0f);
    recentWrite_ = 0;
    recentCount_ = 0;
  }
  rendered_ = pulled_ = audible_ = 0;
  driver_.configure(rate_, fragment_, false, [this](size_t frames) { pull(frames); });
  open_ = true;
  // Only a device owned by a shared_ptr can be found by lastOpened().
  if (auto self = weak_from_this().lock()) {
    std::lock_guard lock(gLastMutex);
    gLast = self;
  }
  return true;
}

bool VirtualOutputDevice::start() {
  if (!open_) return false;
  driver_.start();
  return true;
}

void VirtualOutputDevice::pause() { driver_.pause(); }

void VirtualOutputDevice::stop() { driver_.halt(); }

void VirtualOutputDevice::close() {
  driver_.halt();
  open_ = false;
}

void VirtualOutputDevice::pull(size_t frames) {
  std::fill(fragmentBuffer_.begin(), fragmentBuffer_.end(), 0.0f);
  // The callback's count is capped at the fragment size; frames it leaves unfilled keep the zeros
  // written above and count only as pulled.
  size_t given = std::min(frames, render_(fragmentBuffer_.data(), frames));
  pulled_ += frames;
  rendered_ += given;
  gTotalRendered += given;
  uint64_t audible = 0;
  std::lock_guard lock(recentMutex_);
  for (size_t i = 0; i < given; ++i) {
    bool sound = false;
    for (uint32_t c = 0; c < channels_; ++c) {
      float v = fragmentBuffer_[i * channels_ + c];
      sound = sound || v != 0.0f;
      recent_[recentWrite_] = v;
      // Writes wrap modulo the ring size, so after 2 s at 48000 Hz stereo (192000 samples) the
      // oldest samples are overwritten.
      recentWrite_ = (recentWrite_ + 1) % recent_.size();
    }
    audible += sound ? 1 : 0;
  }
  // The count saturates at the ring size once the ring has wrapped.
  recentCount_ = std::min(recent_.size(), recentCount_ + given * channels_);
  audible_ += audible;
}

std::vector<float> VirtualOutputDevice::recentSamples() const {
  std::lock_guard lock(recentMutex_);
  std::vector<float> out;
  out.reserve(recentCount_);
  // The oldest sample sits recentCount_ behind the write index; with size 10, write index 3 and
  // count 10, reading starts at 3. The max keeps the modulo from dividing by an empty ring.
  size_t start = (recentWrite_ + recent_.size() - recentCount_) % std::max<size_t>(1, recent_.size());
  for (size_t i = 0; i < recentCount_; ++i) out.push_back(recent_[(start + i) % recent_.size()]);
  return out;
}
