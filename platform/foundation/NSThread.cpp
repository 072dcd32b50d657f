/*
 * Starts detached threads that set up a signal stack before running their block. Sleeping and
 * main-thread checks are handed to the main RunLoop.
 */
#include "platform/foundation/NSThread.h"

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SignalStack.h"

void NSThread::detachNewThreadWithBlock(std::function<void()> block) {
  std::thread([block = std::move(block)] {
    SignalStack::ensureForThisThread();
    block();
  }).detach();
}

void NSThread::sleepForTimeInterval(double seconds) { RunLoop::main().sleepFor(seconds); }

bool NSThread::isMainThread() { return RunLoop::main().isMainThread(); }
