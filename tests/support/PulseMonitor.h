#pragma once
// What a sound server played: records a sink's monitor (`sink`.monitor) as 32-bit float on a
// thread of its own, from start() until stop(). Judges playback from outside: a test checks what
// the server played, not what the player says it did. Use it in a forked child of the test (libpulse
// refuses to work in a child forked from a process that used it).
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
    return startSource(server, sink + ".monitor", rate, channels, why);
  }
  // The same for any source (a pipe source, a monitor by its full name).
  bool startSource(const std::string& server, const std::string& source, uint32_t rate, uint8_t channels,
                   std::string* why) {
    channels_ = channels;
    rate_ = rate;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, channels};
    // Pieces of 10 ms: the null sink then runs at that latency (by default it would render in
    // blocks of seconds, and a player that starts meanwhile waits for the block to end).
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(rate / 100 * channels * sizeof(float))};
    int error = 0;
    stream_ = pa_simple_new(server.c_str(), "test", PA_STREAM_RECORD, source.c_str(), "monitor", &spec,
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
          arrivals_.push_back(std::chrono::steady_clock::now());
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
  // When the first sample louder than `level` arrived (each block of 10 ms is stamped as it is
  // read); nullopt when none did.
  std::optional<std::chrono::steady_clock::time_point> firstLouderThan(float level) {
    std::lock_guard lock(mutex_);
    const size_t block = rate_ / 100 * channels_;
    for (size_t i = 0; i < samples_.size(); ++i)
      if (std::fabs(samples_[i]) > level) return arrivals_[i / block];
    return std::nullopt;
  }
  // Seconds of the longest run of blocks with no sample louder than `level` between the first block
  // with one and those that had arrived by `t`: the longest gap the server played in a signal.
  double longestQuietBy(std::chrono::steady_clock::time_point t, float level) {
    std::lock_guard lock(mutex_);
    const size_t block = rate_ / 100 * channels_;
    size_t run = 0, longest = 0;
    bool begun = false;
    for (size_t b = 0; b < arrivals_.size() && arrivals_[b] <= t; ++b) {
      const bool loud = std::any_of(samples_.begin() + long(b * block), samples_.begin() + long((b + 1) * block),
                                    [level](float x) { return std::fabs(x) > level; });
      begun = begun || loud;
      run = loud || !begun ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    return double(longest) / 100;
  }
  // When each 10 ms block arrived, from the first with a sample louder than `level` on.
  std::vector<std::chrono::steady_clock::time_point> arrivalsFromLoud(float level) {
    std::lock_guard lock(mutex_);
    const size_t block = rate_ / 100 * channels_;
    for (size_t b = 0; b < arrivals_.size(); ++b)
      if (std::any_of(samples_.begin() + long(b * block), samples_.begin() + long((b + 1) * block),
                      [level](float x) { return std::fabs(x) > level; }))
        return {arrivals_.begin() + long(b), arrivals_.end()};
    return {};
  }
  // Seconds of audio in the blocks that had arrived by `t`, from the first block with a sample
  // louder than `level` on: against the time since that block arrived, what a server that stalled
  // (and plays the rest of a signal late) lost.
  double secondsSinceLoudBy(std::chrono::steady_clock::time_point t, float level) {
    const auto arrivals = arrivalsFromLoud(level);
    return double(std::upper_bound(arrivals.begin(), arrivals.end(), t) - arrivals.begin()) / 100;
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
  uint32_t rate_ = 48000;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<float> samples_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;  // one per block read
};

}  // namespace testsupport
