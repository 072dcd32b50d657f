/*
 * Live captures form a stack through each capture's link to the one it replaced. A failure goes to
 * the innermost capture, or aborts when none is live.
 */
#include "platform/uikit/UIKitFailure.h"

#include <cstdlib>

#include "platform/foundation/NSLog.h"

namespace {
UIKitFailureCapture* currentCapture = nullptr;
}

UIKitFailureCapture::UIKitFailureCapture() : outer_(currentCapture) { currentCapture = this; }

UIKitFailureCapture::~UIKitFailureCapture() { currentCapture = outer_; }

void UIKitFail(const std::string& message) {
  NSLog("*** Terminating: %@", message);
  if (currentCapture) {
    currentCapture->failures_.push_back(message);
    return;
  }
  std::abort();
}
