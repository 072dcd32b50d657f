#pragma once
#include "platform/foundation/NSDate.h"

class ScheduledViewController;

// Gets the chosen start and end once the editor's popover has gone (the recording panel).
class ScheduledViewControllerDelegate {
 public:
  virtual ~ScheduledViewControllerDelegate() = default;
  virtual void startTime(ScheduledViewController& controller, const NSDate& startTime, const NSDate& endTime) = 0;
};
