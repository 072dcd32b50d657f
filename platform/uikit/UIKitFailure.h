#pragma once
// Programming errors the toolkit refuses to paper over (a batch table update whose counts do not
// add up, a cell data source that returns no cell, ...). They are reported loudly: one log line,
// then the process-wide failure handler runs. The default handler aborts, so such a fault can
// never pass unnoticed; tests scope a UIKitFailureCapture to observe the failure instead.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Logs the message and runs the current failure handler (aborts unless a capture is live).
void UIKitFail(const std::string& message);

// While alive, failures are recorded here instead of aborting. Captures nest; the innermost wins.
// Main thread only (the toolkit runs there).
class UIKitFailureCapture {
 public:
  UIKitFailureCapture();
  ~UIKitFailureCapture();
  UIKitFailureCapture(const UIKitFailureCapture&) = delete;
  UIKitFailureCapture& operator=(const UIKitFailureCapture&) = delete;

  const std::vector<std::string>& failures() const { return failures_; }
  size_t count() const { return failures_.size(); }

 private:
  friend void UIKitFail(const std::string& message);
  std::vector<std::string> failures_;
  UIKitFailureCapture* outer_;
};
