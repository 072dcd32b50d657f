#pragma once
#include <cstdint>

class MixViewController;

class MixViewControllerDelegate {
 public:
  virtual ~MixViewControllerDelegate() = default;
  // Once, after the mix button was tapped and the popover has gone: the "Repeats" switch's state
  // and the reference index into the items.
  virtual void mixViewControllerDidDone(MixViewController& controller, bool isAlign, int64_t resultIndex) = 0;
};
