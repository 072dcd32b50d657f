/*
 * Schedules a block on the main run loop and keeps the timer alive through a reference to itself,
 * while the loop's callback holds it only weakly. invalidate cancels the schedule and drops that
 * reference.
 */
#include "platform/foundation/NSTimer.h"

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
  std::shared_ptr<NSTimer> timer(new NSTimer(interval, repeats, std::move(block)));
  timer->keepAlive_ = timer;
  std::weak_ptr<NSTimer> weak = timer;
  timer->id_ = RunLoop::main().schedule(interval, repeats ? interval : 0, [weak] {
    if (auto t = weak.lock()) t->fire();
  });
  return timer;
}

void NSTimer::fire() {
  if (!valid_) return;
  // invalidate drops keepAlive_, which may be the last reference; this keeps the object alive
  // until fire returns.
  auto protector = shared_from_this();
  Block block = block_;  // the block may invalidate the timer, which drops block_
  if (block) block(*this);
  if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  RunLoop::main().cancel(id_);
  block_ = nullptr;
  keepAlive_.reset();
}

NSTimer::~NSTimer() {
  if (id_ != 0) RunLoop::main().cancel(id_);
}

void NSTimer::setTolerance(double seconds) {
  if (valid_) RunLoop::main().setTolerance(id_, seconds);
}
