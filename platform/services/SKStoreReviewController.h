#pragma once
// The in-app review prompt. A desktop build has no store to rate in: a request is counted (so the
// application's review bookkeeping can be observed) and nothing is shown or opened.
#include <atomic>

class SKStoreReviewController {
 public:
  static bool isAvailable() { return true; }
  static void requestReview() { ++requests(); }
  static int requestCount() { return requests().load(); }
  static void resetForTesting() { requests() = 0; }

 private:
  static std::atomic<int>& requests() {
    static std::atomic<int> count{0};
    return count;
  }
};
