#include "platform/media/StartWhenOpen.h"

#include <algorithm>

StartWhenOpen::Next StartWhenOpen::ended(bool opened, Press now) {
  if (!waiting_) return Next::Nothing;
  if (opened) {
    waiting_ = false;
    return Next::Start;
  }
  // Only an open begun before the press is retried, once: one asked at the press had its budget.
  if (asked_ < pressed_ && secondsLeft(pressed_, now) > 0) return Next::Retry;
  waiting_ = false;
  return Next::Fail;
}

double StartWhenOpen::secondsLeft(Press asked, Press now) const {
  return std::max(0.0, budget_ - std::chrono::duration<double>(now - asked).count());
}
