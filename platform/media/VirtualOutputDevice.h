#pragma once
// The virtual speaker: a counting sink. It pulls one fragment at a time from its render callback,
// paced by the main loop's clock like the virtual microphone, counts the frames supplied and keeps
// the most recent ones for inspection.
//
// Threads: the owner (main) thread opens and drives it; the render callback runs on the main
// thread from a loop timer. The counters and recentSamples() may be read from any thread.
// The pull path allocates nothing (buffers are sized at open).
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/AudioDevice.h"
#include "platform/media/VirtualDeviceDriver.h"

class VirtualOutputDevice : public AudioOutputDevice,
                            public std::enable_shared_from_this<VirtualOutputDevice> {
 public:
  // Seconds of audio kept for recentSamples().
  static constexpr double kRecentSeconds = 2.0;

  // The virtual output opened most recently (null when none is alive): how tests reach the sink
  // of a player or queue they did not create themselves.
  static std::shared_ptr<VirtualOutputDevice> lastOpened();
  // Frames rendered by every virtual output of the process so far.
  static uint64_t totalFramesRendered();

  ~VirtualOutputDevice() override { close(); }

  bool open(double sampleRate, uint32_t channels, AudioRenderCallback render) override;
  bool start() override;
  void pause() override;
  void stop() override;
  void close() override;

  bool isOpen() const override { return open_; }
  bool isRunning() const override { return driver_.isRunning(); }
  double sampleRate() const override { return rate_; }
  uint32_t channels() const override { return channels_; }
  size_t fragmentFrames() const override { return fragment_; }
  uint64_t framesRendered() const override { return rendered_; }

  // Frames pulled (rendered plus the silence played when the source had nothing).
  uint64_t framesPulled() const { return pulled_; }
  // Rendered frames of which at least one sample was not 0.
  uint64_t framesAudible() const { return audible_; }
  // The last rendered frames (at most kRecentSeconds), interleaved, oldest first.
  std::vector<float> recentSamples() const;

 private:
  void pull(size_t frames);

  VirtualDeviceDriver driver_;
  AudioRenderCallback render_;
  std::vector<float> fragmentBuffer_;
  mutable std::mutex recentMutex_;
  std::vector<float> recent_;  // ring of interleaved samples
  size_t recentWrite_ = 0;     // next sample index in the ring
  size_t recentCount_ = 0;     // samples held
  bool open_ = false;
  double rate_ = 0;
  uint32_t channels_ = 0;
  size_t fragment_ = 0;
  std::atomic<uint64_t> rendered_{0};
  std::atomic<uint64_t> pulled_{0};
  std::atomic<uint64_t> audible_{0};
};
