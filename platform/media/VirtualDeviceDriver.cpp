#include "platform/media/VirtualDeviceDriver.h"

#include <cmath>

#include "platform/foundation/SignalStack.h"

void VirtualDeviceDriver::configure(double sampleRate, size_t fragmentFrames, bool ownThread,
                                    Deliver deliver) {
  halt();
  rate_ = sampleRate;
  fragment_ = fragmentFrames;
  ownThread_ = ownThread;
  deliver_ = std::move(deliver);
}

void VirtualDeviceDriver::start() {
  if (running_) return;
  {
    std::lock_guard lock(deliverMutex_);
    startedAt_ = RunLoop::main().now();
    running_ = true;
  }
  double interval = double(fragment_) / rate_;
  if (ownThread_) {
    uint64_t generation = ++generation_;
    {
      std::lock_guard lock(wakeMutex_);
      pendingTicks_ = 0;
    }
    thread_ = std::thread([this, generation] { threadLoop(generation); });
  }
  // The timer fires a nanosecond early so that float steps of the clock never leave the last
  // fragment of an advance() for the next one; tick() rounds the due count accordingly.
  timer_ = RunLoop::main().schedule(interval - 1e-9, interval, [this] { timerFired(); });
}

void VirtualDeviceDriver::timerFired() {
  if (!ownThread_) {
    tick();
    return;
  }
  {
    std::lock_guard lock(wakeMutex_);
    ++pendingTicks_;
  }
  wake_.notify_one();
}

void VirtualDeviceDriver::tick() {
  std::lock_guard lock(deliverMutex_);
  if (!running_) return;
  double ran = ranBefore_ + (RunLoop::main().now() - startedAt_);
  uint64_t due = static_cast<uint64_t>(std::floor(ran * rate_ + 1e-3));
  while (running_ && delivered_ + fragment_ <= due) {
    delivered_ += fragment_;
    deliver_(fragment_);
  }
}

void VirtualDeviceDriver::threadLoop(uint64_t generation) {
  SignalStack::ensureForThisThread();
  for (;;) {
    {
      std::unique_lock lock(wakeMutex_);
      wake_.wait(lock, [&] { return pendingTicks_ > 0 || generation_ != generation; });
      if (generation_ != generation) return;
      pendingTicks_ = 0;
    }
    tick();
  }
}

void VirtualDeviceDriver::pause() {
  if (timer_) {
    RunLoop::main().cancel(timer_);
    timer_ = 0;
  }
  {
    std::lock_guard lock(deliverMutex_);  // waits for a delivery in progress
    if (running_) ranBefore_ += RunLoop::main().now() - startedAt_;
    running_ = false;
  }
  {
    std::lock_guard lock(wakeMutex_);
    ++generation_;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // paused from inside its own delivery; the loop ends on return
    else
      thread_.join();
  }
}

void VirtualDeviceDriver::halt() {
  pause();
  std::lock_guard lock(deliverMutex_);
  ranBefore_ = 0;
  delivered_ = 0;
}
