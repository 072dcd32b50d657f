#pragma once
// A timer on the main run loop. The loop keeps a scheduled timer alive until it is invalidated
// (a one-shot timer invalidates itself after firing), so callers may hold it weakly.
#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"

class NSTimer : public std::enable_shared_from_this<NSTimer> {
 public:
  using Block = std::function<void(NSTimer&)>;

  static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);

  // Runs the block now; a one-shot timer is invalidated by it, a repeating one keeps its schedule.
  void fire();
  void invalidate();
  bool isValid() const { return valid_; }
  double timeInterval() const { return interval_; }
  // How late the loop may fire it (see RunLoop::setTolerance).
  void setTolerance(double seconds);

  ~NSTimer();

 private:
  NSTimer(double interval, bool repeats, Block block)
      : interval_(interval), repeats_(repeats), block_(std::move(block)) {}
  double interval_;
  bool repeats_;
  Block block_;
  bool valid_ = true;
  RunLoop::TimerId id_ = 0;
  std::shared_ptr<NSTimer> keepAlive_;  // the loop's reference, dropped on invalidate
};
