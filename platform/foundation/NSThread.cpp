#include "platform/foundation/NSThread.h"

#include <thread>

#include "platform/foundation/RunLoop.h"

void NSThread::detachNewThreadWithBlock(std::function<void()> block) {
  std::thread([block = std::move(block)] { block(); }).detach();
}

void NSThread::sleepForTimeInterval(double seconds) { RunLoop::main().sleepFor(seconds); }

bool NSThread::isMainThread() { return RunLoop::main().isMainThread(); }
