#include "platform/media/AudioServices.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"

namespace {

constexpr double kRate = 44100;

struct Note {
  double hz;
  double seconds;
};

// A tone is rendered note by note with a 5 ms fade at each edge so that it does not click.
class Tone : public std::enable_shared_from_this<Tone> {
 public:
  explicit Tone(std::vector<Note> notes) : notes_(std::move(notes)) {
    for (const auto& n : notes_) total_ += size_t(n.seconds * kRate);
  }
  bool play();

 private:
  size_t render(float* out, size_t frames);
  std::vector<Note> notes_;
  size_t total_ = 0;
  size_t played_ = 0;
  size_t silent_ = 0;  // frames of silence given after the last note
  bool finished_ = false;
  std::shared_ptr<AudioOutputDevice> device_;
};

std::mutex gPlayingMutex;
std::set<std::shared_ptr<Tone>> gPlaying;  // keeps each tone alive until it has played

bool Tone::play() {
  device_ = AudioDevice::newOutput();
  if (!device_->open(kRate, 1, [this](float* out, size_t frames) { return render(out, frames); })) return false;
  return device_->start();
}

size_t Tone::render(float* out, size_t frames) {
  size_t written = 0;
  while (written < frames && played_ < total_) {
    size_t at = played_, noteStart = 0;
    const Note* note = &notes_.front();
    for (const auto& n : notes_) {
      size_t length = size_t(n.seconds * kRate);
      if (at < noteStart + length) {
        note = &n;
        break;
      }
      noteStart += length;
    }
    size_t inNote = at - noteStart, length = size_t(note->seconds * kRate), fade = size_t(0.005 * kRate);
    double envelope = std::min({1.0, double(inNote) / double(fade), double(length - inNote) / double(fade)});
    out[written++] = float(0.4 * envelope * std::sin(2 * std::numbers::pi * note->hz * double(inNote) / kRate));
    ++played_;
  }
  if (played_ >= total_ && !finished_) silent_ += frames - written;
  // Closing drops what the device still holds: only once that is all silence.
  if (played_ >= total_ && !finished_ && device_->latency() * kRate <= double(silent_) + 0.5) {
    finished_ = true;
    // The device cannot be closed from its own delivery: release it on the main thread.
    auto self = shared_from_this();
    dispatch_async_main([self] {
      self->device_->close();
      std::lock_guard lock(gPlayingMutex);
      gPlaying.erase(self);
    });
  }
  return written;
}

}  // namespace

void AudioServicesPlaySystemSound(SystemSoundID id) {
  std::vector<Note> notes;
  if (id == 1000) notes = {{880, 0.12}, {1318.5, 0.18}};
  else if (id == 1001) notes = {{1046.5, 0.15}};
  if (notes.empty()) {
    static std::mutex mutex;
    static std::set<SystemSoundID> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(id).second) NSLog("No system sound %@", id);
    return;
  }
  auto tone = std::make_shared<Tone>(std::move(notes));
  {
    std::lock_guard lock(gPlayingMutex);
    gPlaying.insert(tone);
  }
  if (!tone->play()) {
    NSLog("Could not play system sound %@", id);
    std::lock_guard lock(gPlayingMutex);
    gPlaying.erase(tone);
  }
}
