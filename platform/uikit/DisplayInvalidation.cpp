#include "platform/uikit/DisplayInvalidation.h"

#include <atomic>

namespace {
std::atomic<bool> gPending{true};  // the first frame is always drawn
std::atomic<unsigned long> gCount{0};
}  // namespace

void DisplayInvalidation::invalidate() {
  gPending.store(true, std::memory_order_release);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

bool DisplayInvalidation::pending() { return gPending.load(std::memory_order_acquire); }

void DisplayInvalidation::clear() { gPending.store(false, std::memory_order_release); }

unsigned long DisplayInvalidation::count() { return gCount.load(std::memory_order_relaxed); }
