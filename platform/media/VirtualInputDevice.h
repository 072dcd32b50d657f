#pragma once
// The virtual microphone: a generated tone (frequency, amplitude) whose level can follow a script,
// silence, or an audio file (decoded with AudioDecoder at the device's rate and channel count;
// silence follows its end). Paced by the main loop's clock (see VirtualDeviceDriver): with the virtual clock of
// the tests, RunLoop::advance(1.0) captures exactly one second in 10 ms fragments.
//
// Threads: the owner (main) thread opens and drives it; the capture callback runs on the main
// thread from a loop timer, or on a device thread of its own when the source asks for one.
// The tone path allocates nothing (the fragment buffer is sized at open); a file source decodes
// inside FFmpeg, which allocates.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/VirtualDeviceDriver.h"

struct VirtualInputSource {
  // Peak amplitude (0..1) of a sine of `frequency` Hz on every channel; 0 is silence.
  double frequency = 440;
  double amplitude = 0;
  // Scripted level: from each (seconds of capture, amplitude) on, the sine has that amplitude.
  // Capture time counts while the device runs, from its first start.
  std::vector<std::pair<double, double>> levels;
  // Deliver from a device thread instead of the main thread.
  bool deviceThread = false;
  // Seconds of audio per delivered piece: 0 is the device fragment (10 ms); a real input may
  // deliver larger pieces.
  double pieceSeconds = 0;
  // When set, the microphone plays this file instead of the tone.
  std::string path;

  static VirtualInputSource silence() { return {}; }
  static VirtualInputSource tone(double frequency, double amplitude) {
    VirtualInputSource s;
    s.frequency = frequency;
    s.amplitude = amplitude;
    return s;
  }
  static VirtualInputSource file(std::string path) {
    VirtualInputSource s;
    s.path = std::move(path);
    return s;
  }
};

class VirtualInputDevice : public AudioInputDevice {
 public:
  // The source every virtual input opened from now on uses (process-wide; silence by default).
  static void setSource(VirtualInputSource source);
  static VirtualInputSource source();
  static void resetForTesting() { setSource({}); }

  ~VirtualInputDevice() override { close(); }

  bool open(double sampleRate, uint32_t channels, AudioCaptureCallback capture) override;
  bool start() override;
  void pause() override;
  void stop() override;
  void close() override;

  bool isOpen() const override { return open_; }
  bool isRunning() const override { return driver_.isRunning(); }
  double sampleRate() const override { return rate_; }
  uint32_t channels() const override { return channels_; }
  size_t fragmentFrames() const override { return fragment_; }

  // Frames captured since open.
  uint64_t framesCaptured() const { return captured_; }

 private:
  void deliver(size_t frames);
  double amplitudeAt(double seconds) const;

  VirtualDeviceDriver driver_;
  VirtualInputSource source_;
  AudioCaptureCallback capture_;
  std::vector<float> buffer_;
  std::unique_ptr<AudioDecoder> decoder_;  // file source; null for the tone
  bool open_ = false;
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  double phase_ = 0;
  std::atomic<uint64_t> captured_{0};
};
