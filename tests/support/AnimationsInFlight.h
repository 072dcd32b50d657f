#pragma once
// For fixtures of tests that draw views (their target links the view layer): the animations still
// in flight at a test's end are run to their end on the virtual clock. The run loop's reset after
// each test drops their end timers, so a layer that outlives the test would otherwise count as
// animating in every later test of the process, and its window would be drawn each frame.
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIViewAnimationState.h"

namespace testsupport {

inline void endAnimationsInFlight() {
  for (int i = 0; i < 200 && (CALayer::runningAnimationCount() > 0 || UIViewAnimationState::runningCount() > 0); ++i)
    RunLoop::main().advance(0.05);
}

}  // namespace testsupport
