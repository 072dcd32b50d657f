#include "platform/services/ScreenSaverHold.h"

#include <memory>

#include "platform/foundation/NSLog.h"
#include "platform/services/DesktopPortal.h"

namespace {

struct HoldState {
  int holders = 0;
  std::unique_ptr<ScreenSaverInhibitor> inhibitor;
};

// Never destroyed: holders release from their own destructors, and some of them (a screen kept by
// a window) end only with the process, after every function-local object would have gone.
HoldState& state() {
  static HoldState* s = new HoldState();
  return *s;
}

}  // namespace

void ScreenSaverHold::acquire(const std::string& reason) {
  HoldState& s = state();
  if (s.holders++ == 0) s.inhibitor = std::make_unique<ScreenSaverInhibitor>(reason);
}

void ScreenSaverHold::release() {
  HoldState& s = state();
  if (s.holders == 0) {
    NSLog("The screensaver was released more often than held");
    return;
  }
  if (--s.holders == 0) s.inhibitor.reset();
}

int ScreenSaverHold::holders() { return state().holders; }

bool ScreenSaverHold::isInhibiting() { return state().inhibitor && state().inhibitor->isInhibiting(); }
