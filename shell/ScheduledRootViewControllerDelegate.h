#pragma once
#include "platform/foundation/NSDate.h"

class ScheduledRootViewController;

// Told by the end page when Record is pressed.
class ScheduledRootViewControllerDelegate {
 public:
  virtual ~ScheduledRootViewControllerDelegate() = default;
  virtual void startTime(ScheduledRootViewController& controller, const NSDate& startTime, const NSDate& endTime) = 0;
};
