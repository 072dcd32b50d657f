#pragma once
// Waiting for an edit job of the editor adapter to end.
#include "audio/EditorAdapter.h"
#include "platform/foundation/RunLoop.h"

namespace testsupport {

// Runs the main loop until the adapter's job has ended, moving the virtual clock 0.1 s each turn
// so that the overlay's timed steps pass; false when it still runs after 3000 turns.
inline bool runUntilEditorJobEnds(EditorAdapter& adapter) {
  for (int i = 0; i < 3000 && adapter.isRunning(); ++i) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    RunLoop::main().advance(0.1);
  }
  return !adapter.isRunning();
}

}  // namespace testsupport
