#pragma once
// Internal to the virtual devices: paces fragments by the main loop's clock (virtual in tests).
// While running, the frames due are (running time x rate) minus the frames already delivered, so
// late timer firings or sleeps catch up exactly and the count never depends on scheduling.
//
// Delivery happens either from a repeating main-loop timer (the default: on the main thread,
// deterministic under RunLoop::advance) or from a device thread of its own that the same timer
// wakes (tests of races with the owner thread). pause() and halt() wait for a running delivery.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"

class VirtualDeviceDriver {
 public:
  // Called with the number of frames of one fragment (always a whole fragment).
  using Deliver = std::function<void(size_t frames)>;

  VirtualDeviceDriver() = default;
  ~VirtualDeviceDriver() { halt(); }
  VirtualDeviceDriver(const VirtualDeviceDriver&) = delete;
  VirtualDeviceDriver& operator=(const VirtualDeviceDriver&) = delete;

  void configure(double sampleRate, size_t fragmentFrames, bool ownThread, Deliver deliver);
  void start();
  // Stops delivering; the running time stands still until start().
  void pause();
  // Like pause, and forgets the running time.
  void halt();
  bool isRunning() const { return running_.load(); }

 private:
  void tick();  // delivers every fragment that is due (holds deliverMutex_)
  void threadLoop(uint64_t generation);
  void timerFired();

  double rate_ = 48000;
  size_t fragment_ = 480;
  bool ownThread_ = false;
  Deliver deliver_;

  // Held while delivering; pause/halt take it to wait for a delivery. Recursive so that a
  // delivery may pause its own device.
  std::recursive_mutex deliverMutex_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;  // device thread: ticks pending or halted
  uint64_t pendingTicks_ = 0;
  std::atomic<bool> running_{false};
  double startedAt_ = 0;   // loop time of the last start
  double ranBefore_ = 0;   // running seconds before the last start
  uint64_t delivered_ = 0; // frames delivered since the last halt
  RunLoop::TimerId timer_ = 0;
  std::thread thread_;
  std::atomic<uint64_t> generation_{0};
};
