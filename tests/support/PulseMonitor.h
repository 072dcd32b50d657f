#pragma once
// What a sound server played: records a sink's monitor (`sink`.monitor) as 32-bit float on a
// thread of its own, from start() until stop(). Judges playback from outside: a test checks what
// the server played, not what the player says it did. Use it in a forked child of the test (libpulse
// refuses to work in a child forked from a process that used it).
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PulseMonitor {
 public:
  PulseMonitor() = default;
  PulseMonitor(const PulseMonitor&) = delete;
  PulseMonitor& operator=(const PulseMonitor&) = delete;
  ~PulseMonitor() { stop(); }

  // `server`: a PulseAudio address; `rate`, `channels`: the sink's (no resampling, so the samples
  // are those the sink played). `why` tells why it could not start.
  bool start(const std::string& server, const std::string& sink, uint32_t rate, uint8_t channels, std::string* why) {
    channels_ = channels;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, channels};
    // Pieces of 10 ms: the null sink then runs at that latency (by default it would render in
    // blocks of seconds, and a player that starts meanwhile waits for the block to end).
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(rate / 100 * channels * sizeof(float))};
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "test", PA_STREAM_RECORD, (sink + ".monitor").c_str(), "monitor", &spec,
                            nullptr, &attr, &error);
    if (!stream_) {
      *why = pa_strerror(error);
      return false;
    }
    thread_ = std::thread([this, rate] {
      std::vector<float> block(rate / 100 * channels_);
      while (!stop_) {
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), nullptr) < 0) break;
        {
          std::lock_guard lock(mutex_);
          samples_.insert(samples_.end(), block.begin(), block.end());
        }
        heard_.notify_all();
      }
    });
    return true;
  }
  // Blocks until `done` holds for the samples heard so far (interleaved), or `seconds` passed.
  bool waitUntil(const std::function<bool(const std::vector<float>&)>& done, double seconds) {
    std::unique_lock lock(mutex_);
    return heard_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(samples_); });
  }
  // How many samples (interleaved) were heard so far.
  size_t heardSoFar() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  // Ends the recording; all samples heard, interleaved.
  std::vector<float> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
    return samples_;
  }

 private:
  pa_simple* stream_ = nullptr;
  uint8_t channels_ = 1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<float> samples_;
};

}  // namespace testsupport
